// The converter's command line: the option scanner, the settings it fills
// and the usage stop.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.hpp"
#include "messages.hpp"
#include "stop.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using test::Args;
using test::banner;
using test::Console;

// The exact text expected after the banner whenever parse_options or usage stops, so any change to
// the printed usage must be made here too.
const char* const usage_text = "Usage: dotweave [-qrw] [-o*] <pcl_file> <output_file>\n"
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
                               "  -op  Create pcx file\n";

// The settings a valid command line must leave behind; its defaults (format 2, all three flags
// off) are what parse_options must set when no option is given.
struct Expected {
    std::int16_t out_format = 2;
    bool quiet = false;
    bool white_on_black = false;
    bool width16 = false;
    std::string in_name;
    std::string out_name;
};

// The words of one command line, and either the settings they must produce or none when
// parse_options must throw the usage Stop.
struct Case {
    std::vector<std::string> words;
    std::optional<Expected> settings; // none: the usage stop
};

// Expected settings with the defaults and just the two file names, as for a command line with no
// options.
Expected files(std::string in, std::string out)
{
    Expected e;
    e.in_name = std::move(in);
    e.out_name = std::move(out);
    return e;
}

// Overrides the format and all three flags of e; format -1 is what the table expects for -op, so
// "-qo1 a b" is with(ab, 1, true).
Expected with(Expected e, std::int16_t format, bool q = false, bool r = false, bool w = false)
{
    e.out_format = format;
    e.quiet = q;
    e.white_on_black = r;
    e.width16 = w;
    return e;
}

// Brackets each word so that empty words show in the trace, e.g. {"", "b"} gives "[] [b] ".
std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += "[" + word + "] ";
    return text;
}

// Runs every command line of the table through parse_options and checks either the usage stop or
// all six settings.
TEST(ParseOptions, Table)
{
    const Expected ab = files("a", "b");
    // Rules the table pins down: inside a dash group '/' is a bad letter; -o takes the rest of its
    // word or else the next word, and only 1, 2 or p pass; a word after the two file names is a
    // third name; "--" or "//" ends the options; a word starting with '/' that holds another '/'
    // is a path, not a group.
    const std::vector<Case> cases = {
        // defaults and single options
        {{"in.pcl", "out.msp"}, files("in.pcl", "out.msp")},
        {{"-q", "a", "b"}, with(ab, 2, true)},
        {{"-r", "a", "b"}, with(ab, 2, false, true)},
        {{"-w", "a", "b"}, with(ab, 2, false, false, true)},
        // groups and both switch characters
        {{"-qrw", "a", "b"}, with(ab, 2, true, true, true)},
        {{"/q", "/r", "/w", "a", "b"}, with(ab, 2, true, true, true)},
        {{"-wq", "/r", "a", "b"}, with(ab, 2, true, true, true)},
        {{"-q/r", "a", "b"}, std::nullopt}, // "/" is no option letter
        {{"-x", "a", "b"}, std::nullopt},
        {{"-Q", "a", "b"}, std::nullopt},
        {{"-:", "a", "b"}, std::nullopt},
        // -o and its argument
        {{"-o1", "a", "b"}, with(ab, 1)},
        {{"-o", "1", "a", "b"}, with(ab, 1)},
        {{"/o1", "a", "b"}, with(ab, 1)},
        {{"/o", "1", "a", "b"}, with(ab, 1)},
        {{"-qo1", "a", "b"}, with(ab, 1, true)},
        {{"-o2", "a", "b"}, with(ab, 2)},
        {{"-op", "a", "b"}, with(ab, -1)},
        {{"-o", "p", "a", "b"}, with(ab, -1)},
        {{"-o1", "-op", "-o2", "-op", "a", "b"}, with(ab, -1)}, // the last one wins
        {{"-q", "-q", "a", "b"}, with(ab, 2, true)},
        {{"-oq", "a", "b"}, std::nullopt}, // the argument of -o is q
        {{"-o12", "a", "b"}, std::nullopt},
        {{"-o3", "a", "b"}, std::nullopt},
        {{"-oP", "a", "b"}, std::nullopt},
        {{"-o", "", "a", "b"}, std::nullopt},
        {{"-o"}, std::nullopt},
        {{"a", "b", "-o"}, std::nullopt},
        {{"-q", "-o"}, std::nullopt},
        // the end of the options
        {{"--", "-in", "-out"}, files("-in", "-out")},
        {{"//", "-in", "/out"}, files("-in", "/out")},
        {{"-q", "--", "-r", "b"}, with(files("-r", "b"), 2, true)},
        {{"-", "out"}, files("-", "out")}, // a lone switch character is a file name
        {{"/", "out"}, files("/", "out")},
        {{"-", "-q", "out"}, std::nullopt},
        {{"in.pcl", "out.msp", "-q"}, std::nullopt}, // options after the files are files
        {{"---", "a", "b"}, std::nullopt},
        // file counts
        {{}, std::nullopt},
        {{"in.pcl"}, std::nullopt},
        {{"-q", "in.pcl"}, std::nullopt},
        {{"a", "b", "c"}, std::nullopt},
        {{"", "b"}, files("", "b")},
        // absolute paths are file names, never option groups
        {{"/tmp/in.pcl", "/tmp/out"}, files("/tmp/in.pcl", "/tmp/out")},
        {{"-q", "/tmp/in.pcl", "/tmp/out"}, with(files("/tmp/in.pcl", "/tmp/out"), 2, true)},
        {{"/q", "/o1", "/tmp/a.pcl", "/tmp/b"}, with(files("/tmp/a.pcl", "/tmp/b"), 1, true)},
        {{"/q", "/a/b", "out"}, with(files("/a/b", "out"), 2, true)},
        {{"/o/x", "a", "b"}, std::nullopt}, // a path, so three file names
        {{"/q/", "out"}, files("/q/", "out")},
        {{"///", "out"}, files("///", "out")},
        {{"//", "/q", "/r"}, files("/q", "/r")},
        {{"/tmp/in.pcl"}, std::nullopt},
        {{"-o", "/tmp/x", "a", "b"}, std::nullopt}, // the argument of -o, not a path
        {{"-o/tmp/x", "a", "b"}, std::nullopt},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.words));
        Args args(c.words);
        Console console;
        // Fields are set to other values first, so a valid case only passes if parse_options
        // writes every one of them: quiet must come back false without -q, and in_name must not
        // stay "stale".
        Options options;
        options.in_name = "stale";
        options.quiet = true;
        // Stays empty unless parse_options throws Stop, in which case it takes the stop's status.
        std::optional<int> status;
        try {
            parse_options(args.argc(), args.argv(), options, console.file());
        } catch (const Stop& stop) {
            status = stop.status();
        }
        // A usage case must stop with status 1 after printing the banner and then the usage text,
        // with nothing else.
        if (!c.settings) {
            ASSERT_TRUE(status.has_value()) << "expected the usage stop";
            EXPECT_EQ(*status, 1);
            EXPECT_EQ(console.text(), banner() + usage_text);
            continue;
        }
        // An ASSERT inside the loop returns from the whole test, so the cases after a failing one
        // are not run.
        ASSERT_FALSE(status.has_value()) << "unexpected usage stop";
        EXPECT_EQ(console.text(), "") << "a valid command line prints nothing";
        const Expected& e = *c.settings;
        EXPECT_EQ(options.out_format, e.out_format);
        EXPECT_EQ(options.quiet, e.quiet);
        EXPECT_EQ(options.white_on_black, e.white_on_black);
        EXPECT_EQ(options.width16, e.width16);
        EXPECT_EQ(options.in_name, e.in_name);
        EXPECT_EQ(options.out_name, e.out_name);
    }
}

// 5000-character names must come through in full; the output name begins with "/tmp/", so a long
// absolute path is also taken as a file name and not as an option group.
TEST(ParseOptions, LongFileNamesAreKeptWhole)
{
    const std::string in(5000, 'i');
    const std::string out = "/tmp/" + std::string(5000, 'o');
    Args args({"-op", in, out});
    Console console;
    Options options;
    parse_options(args.argc(), args.argv(), options, console.file());
    EXPECT_EQ(options.in_name, in);
    EXPECT_EQ(options.out_name, out);
}

// The vector holds only its terminating null, so there are no words at all, not even a program
// name.
TEST(ParseOptions, UsageWithoutArgumentVector)
{
    // argc of 0 (a program started with an empty vector) is a wrong command line.
    char* const argv[] = {nullptr};
    Console console;
    Options options;
    try {
        parse_options(0, argv, options, console.file());
        FAIL() << "expected the usage stop";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.status(), 1);
    }
}

// usage must never return: it prints and then throws Stop, which carries status 1.
TEST(Usage, PrintsBannerAndTextThenStopsWithStatus1)
{
    Console console;
    try {
        usage(console.file());
        FAIL() << "usage returned";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.status(), 1);
    }
    const std::string text = console.text();
    EXPECT_EQ(text, banner() + usage_text);
    // Offset 0 checks that the banner precedes the usage text rather than only being somewhere
    // within it.
    EXPECT_EQ(text.find("dotweave"), 0u) << "the banner comes first";
    // The banner is one line that names the program.
    const std::string line = banner();
    // Exactly one newline, and it is the last character, so the banner is a single complete line.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.back(), '\n');
}

// The scanner on its own: letters, '?', optind and the end flag.
TEST(Getopt, StepsThroughGroupsAndArguments)
{
    Args args({"-ab", "-c", "x", "-cy", "-z", "file"});
    GetoptState state;
    struct Step {
        int result;
        const char* optarg;
        int optind;
    };
    // Trace with "abc:", where optind counts argv entries and the program name is at 0: 'a' leaves
    // optind at 1 because "-ab" is not finished; 'b' ends it (2); "-c" takes "x" as its argument
    // (4); "-cy" takes "y" from its own word (5); "-z" is unknown, giving '?' (6); "file" is no
    // option, so -1 with optind staying at 6, and again on the next call.
    const std::vector<Step> steps = {
        {'a', nullptr, 1}, {'b', nullptr, 2}, {'c', "x", 4}, {'c', "y", 5}, {'?', nullptr, 6},
        {-1, nullptr, 6},  {-1, nullptr, 6},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(getopt(state, args.argc(), args.argv(), "abc:"), steps[i].result);
        // Options without an argument must leave optarg null, so it is compared as a pointer;
        // otherwise the text is compared.
        if (steps[i].optarg == nullptr)
            EXPECT_EQ(state.optarg, nullptr);
        else
            EXPECT_STREQ(state.optarg, steps[i].optarg);
        EXPECT_EQ(state.optind, steps[i].optind);
    }
    EXPECT_TRUE(state.end_reached);
}

// Bare getopt knows only '-', so '/' counts as a switch only where parse_options asks for it; the
// scan stops at "/a" and leaves optind on it.
TEST(Getopt, DefaultSwitchCharacterIsTheDashOnly)
{
    Args args({"/a", "-a"});
    GetoptState state;
    EXPECT_EQ(getopt(state, args.argc(), args.argv(), "a"), -1);
    EXPECT_EQ(state.optind, 1) << "\"/a\" is an ordinary argument";
}

// "-c" needs an argument and has none, so the result is '?', optarg stays null, and the next call
// finds the end.
TEST(Getopt, MissingArgumentAtTheEndIsAQuestionMark)
{
    Args args({"-c"});
    GetoptState state;
    EXPECT_EQ(getopt(state, args.argc(), args.argv(), "c:"), '?');
    EXPECT_EQ(state.optarg, nullptr);
    EXPECT_EQ(getopt(state, args.argc(), args.argv(), "c:"), -1);
}

// "--" is used up: optind moves past it to 3, so the second "-a" is left as an operand and every
// later call keeps returning -1.
TEST(Getopt, DoubleSwitchEndsTheOptionsAndIsConsumed)
{
    Args args({"-a", "--", "-a"});
    GetoptState state;
    EXPECT_EQ(getopt(state, args.argc(), args.argv(), "a"), 'a');
    EXPECT_EQ(getopt(state, args.argc(), args.argv(), "a"), -1);
    EXPECT_EQ(state.optind, 3);
    EXPECT_EQ(getopt(state, args.argc(), args.argv(), "a"), -1) << "the end is sticky";
}

} // namespace
} // namespace dotweave
