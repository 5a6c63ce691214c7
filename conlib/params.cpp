/*
 * Splits the command line into positional and named parameters, checks it, and answers lookups.
 * Params copies the words, Param_Init sorts each into pos_index or named_index by its word number,
 * and Param_Pos and Param_Named read only those indices, so Param_Init must run before them. Every
 * wrong word ends in Param_Err, which prints a German message and throws through stop().
 */
#include "params.hpp"

#include <algorithm>
#include <cstdlib>

#include "stop.hpp"

namespace inlayer {

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_named(std::string_view word, std::string_view switches)
{
    if (word.empty() || switches.find(word.front()) == std::string_view::npos)
        return false;
    // On this host "/" also begins absolute paths: a word such as
    // /tmp/plot.pcl, that is any word with a further "/", is a file name.
    // "/P" and "//" keep their meaning.
    if (word.front() == '/' && word != "//" && word.find('/', 1) != std::string_view::npos)
        return false;
    return true;
}

} // namespace

// words(1) keeps slot 0 for the program's name, empty when argv[0] is missing, so parameters start
// at word 1.
Params::Params(int argc, const char* const* argv) : words(1)
{
    if (argc > 0 && argv[0] != nullptr)
        words[0] = argv[0];
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && argv[i][0] != '\0')
            words.emplace_back(argv[i]);
}

void Param_Init(Params& params, Console& con, std::int16_t min_pos, std::int16_t max_pos,
                std::string_view names, std::string_view switches)
{
    params.pos_count = 0;
    // Reset on every call; word numbers start at 1, so 0 reliably means "not given".
    params.named_index.fill(0);
    if (max_pos > MAX_POSITIONAL)
        Param_Err(con, 11, Num_Str(MAX_POSITIONAL, 2, ' '));

    for (std::size_t i = 1; i < params.words.size(); ++i) {
        const std::string& w = params.words[i];
        if (!is_named(w, switches)) {
            // The count saturates instead of overflowing, and still exceeds max_pos, so too many
            // words end in error 2 even though indices past MAX_POSITIONAL are not stored.
            if (params.pos_count < INT16_MAX)
                ++params.pos_count;
            if (params.pos_count <= MAX_POSITIONAL)
                params.pos_index[static_cast<std::size_t>(params.pos_count)] = i;
            continue;
        }
        // Param_Err never returns, so w[1] below is read only when the word has two bytes.
        if (w.size() < 2)
            Param_Err(con, 3, w);
        const char letter = upper(w[1]);
        if (letter < 'A' || letter > 'Z')
            Param_Err(con, 4, w);
        if (names.find(letter) == std::string_view::npos)
            Param_Err(con, 5, w);
        std::size_t& slot = params.named_index[static_cast<std::size_t>(letter - 'A')];
        if (slot != 0)
            Param_Err(con, 6, w.substr(0, 2));
        // After the switch and letter only nothing or ":value" is accepted: "-O" and "-O:x.pcl"
        // pass, "-O:" is error 7 and "-Ox" error 8.
        const std::string_view value = std::string_view(w).substr(2);
        if (value == ":")
            Param_Err(con, 7, w);
        if (!value.empty() && value.front() != ':')
            Param_Err(con, 8, w);
        slot = i;
    }
    if (params.pos_count < min_pos)
        Param_Err(con, 1, Num_Str(min_pos, 2, ' '));
    if (params.pos_count > max_pos)
        Param_Err(con, 2, Num_Str(max_pos, 2, ' '));
}

std::string Param_Pos(const Params& params, std::int16_t n)
{
    if (n < 1 || n > params.pos_count || n > MAX_POSITIONAL)
        return {};
    return params.words.at(params.pos_index[static_cast<std::size_t>(n)]);
}

std::string Param_Named(const Params& params, char letter)
{
    if (letter < 'A' || letter > 'Z')
        return {};
    const std::size_t index = params.named_index[static_cast<std::size_t>(letter - 'A')];
    if (index == 0 || index >= params.words.size())
        return {};
    const std::string& w = params.words[index];
    // A stored word is either two bytes long or longer than three, because "-O:" was refused;
    // "/O:out.pcl" yields "out.pcl".
    return w.size() > 3 ? w.substr(3) : std::string(" ");
}

void Param_Err(Console& con, std::int16_t nr, std::string_view text)
{
    put_line(con);
    switch (nr) {
    case 1: put_line(con, "Fehler: Zuwenige Stellungsparameter (min. ", text, ")"); break;
    case 2: put_line(con, "Fehler: Zuviele Stellungsparameter (max. ", text, ")"); break;
    case 3: put_line(con, "Fehler: Namen-Parameter zu kurz: ", text); break;
    case 4: put_line(con, "Fehler: Falscher Name im Namen-Parameter: ", text); break;
    case 5: put_line(con, "Fehler: Namenparameter nicht erlaubt: ", text); break;
    case 6: put_line(con, "Fehler: Wiederholung des Namen-Parameters: ", text); break;
    case 7: put_line(con, "Fehler: Namen-Parameter darf nicht mit \":\" enden: ", text); break;
    case 8: put_line(con, "Fehler: \":\" an Pos. 3 fehlt im Namen-Parameter: ", text); break;
    case 11: put_line(con, "Programmfehler: Maximale Anzahl Stellungs-Parameter = ", text); break;
    default: put_line(con, "Programmfehler: Falsche Fehlernummer bei Prozedur Param_Err"); break;
    }
    put_line(con, "Programmabbruch!");
    // Throws Stop with EXIT_COMMAND_LINE, ending the run back in main.
    stop(EXIT_COMMAND_LINE);
}

std::string Num_Str(std::int32_t value, std::int16_t width, char fill)
{
    // Example: value 42, width 5, fill '0' gives "   42" and then "00042"; width -3 with 12345
    // keeps the last three digits, "345".
    const std::size_t w = static_cast<std::size_t>(std::min(std::abs(static_cast<int>(width)), 250));
    std::string s = std::to_string(value);
    if (s.size() < w)
        s.insert(0, w - s.size(), ' ');
    for (std::size_t i = 0; i + 1 < s.size() && s[i] == ' '; ++i)
        s[i] = fill;
    if (width < 0 && s.size() > w)
        s.erase(0, s.size() - w);
    return s;
}

} // namespace inlayer
