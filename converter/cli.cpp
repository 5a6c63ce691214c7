#include "cli.hpp"

#include <cstring>

#include "messages.hpp"
#include "stop.hpp"

namespace dotweave {

namespace {

// On this system "/" also starts absolute paths, so a word that begins with
// "/" and holds a further "/" is a file name, never an option group.  "//"
// alone keeps its meaning as the end of the options.
bool is_slash_path(const char* word)
{
    return word[0] == '/' && std::strchr(word + 1, '/') != nullptr && std::strcmp(word, "//") != 0;
}

bool is_option_group(const char* word, const char* switch_chars)
{
    return word[0] != '\0' && word[1] != '\0' && std::strchr(switch_chars, word[0]) != nullptr &&
           !is_slash_path(word);
}

} // namespace

int getopt(GetoptState& state, int argc, char* const argv[], const char* optstring)
{
    if (state.end_reached)
        return -1;
    state.optarg = nullptr;

    if (*state.next_char == '\0') {
        if (state.optind >= argc) {
            state.end_reached = true;
            return -1;
        }
        const char* word = argv[state.optind];
        if (!is_option_group(word, state.switch_chars)) {
            // An ordinary argument, an empty one or a lone switch character:
            // the options are over and optind stays on it.
            state.end_reached = true;
            return -1;
        }
        if (word[2] == '\0' && word[1] == word[0]) {
            // "--" or "//": the end of the options, so that a file name
            // beginning with a switch character can follow.
            ++state.optind;
            state.end_reached = true;
            return -1;
        }
        state.next_char = word + 1;
    }

    const char letter = *state.next_char++;
    if (*state.next_char == '\0')
        ++state.optind; // the group is done

    const char* entry = letter == ':' ? nullptr : std::strchr(optstring, letter);
    if (entry == nullptr)
        return '?';

    if (entry[1] == ':') {
        if (*state.next_char != '\0') {
            // The rest of the group is the argument ("-o1").
            state.optarg = state.next_char;
            state.next_char = "";
            ++state.optind;
        } else {
            // The next word is the argument ("-o 1").
            if (state.optind >= argc)
                return '?';
            state.optarg = argv[state.optind++];
        }
    }
    return letter;
}

void parse_options(int argc, char* const argv[], Options& options, std::FILE* console)
{
    options = Options{};
    GetoptState state;
    state.switch_chars = "-/";

    int letter;
    while ((letter = getopt(state, argc, argv, "o:qrw")) != -1) {
        switch (letter) {
        case 'w':
            options.width16 = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'r':
            options.white_on_black = true;
            break;
        case 'o':
            switch (state.optarg[0]) {
            case '1':
                options.out_format = 1;
                break;
            case '2':
                options.out_format = 2;
                break;
            case 'p':
                options.out_format = -1;
                break;
            default:
                usage(console);
            }
            if (state.optarg[1] != '\0')
                usage(console);
            break;
        default:
            usage(console);
        }
    }

    if (argc - state.optind != 2)
        usage(console);
    options.in_name = argv[state.optind];
    options.out_name = argv[state.optind + 1];
}

void usage(std::FILE* console)
{
    show_banner(console);
    say(console, "Usage: dotweave [-qrw] [-o*] <pcl_file> <output_file>\n"
                 "\n"
                 "Default extensions:\n"
                 "  output_file.msp (-o1 and -o2)\n"
                 "  output_file.pcx (-op)\n"
                 "\n"
                 "Options:\n"
                 "  -q   Be quiet\n"
                 "  -r   White on black\n"
                 "  -w   Make width a multiple of 16\n"
                 "  -o1  Create msp file (version 1)\n"
                 "  -o2  Create msp file (version 2; default)\n"
                 "  -op  Create pcx file\n");
    stop_run(1);
}

} // namespace dotweave
