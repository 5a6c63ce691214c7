/*
 * Tests number formatting and the command-line parser. Params is filled with words directly or
 * from argv. Param_Init checks the words against a range of file names and the switches P and X,
 * which start with - or /. Each rejection must stop with EXIT_COMMAND_LINE after printing exactly
 * one error line, framed by a blank line and the abort line. Accepted command lines are then
 * queried with Param_Pos and Param_Named.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.hpp"
#include "params.hpp"
#include "stop.hpp"

using namespace inlayer;

namespace {

Params words(std::vector<std::string> list)
{
    Params p;
    for (auto& w : list)
        p.words.push_back(std::move(w));
    return p;
}

struct Outcome {
    int status = -1; // -1: accepted
    std::string text;
};

// The Capture lives only inside this call, so the text is taken before it ends. Status -1 means
// Param_Init returned normally.
Outcome init(Params& p, std::int16_t min_pos = 1, std::int16_t max_pos = 1)
{
    Capture cap;
    Outcome out;
    try {
        Param_Init(p, cap.con, min_pos, max_pos, "PX", "-/");
    } catch (const Stop& stop) {
        out.status = stop.status();
    }
    out.text = cap.text();
    return out;
}

std::string err(const std::string& line) { return "\n" + line + "\nProgrammabbruch!\n"; }

} // namespace

TEST(NumStr, FormatsLikeTheMessagesNeed)
{
    struct Case {
        std::int32_t value;
        std::int16_t width;
        char fill;
        std::string want;
    };
    // A positive width is a minimum, and the fill goes before any sign, as "00-7" shows. A
    // negative width is exact: 987 in width -2 loses its leading digit, and 12 in width -5 is
    // padded.
    const Case cases[] = {
        {1, 2, ' ', " 1"},
        {100, 2, ' ', "100"},
        {7, 3, '0', "007"},
        {-7, 4, '0', "00-7"},
        {987, -2, ' ', "87"},
        {12, -5, '*', "***12"},
        {0, 0, ' ', "0"},
        {0, 3, '0', "000"}, // the last character is never a fill
        {-2147483647 - 1, 3, ' ', "-2147483648"},
        {5, -32768, ' ', std::string(249, ' ') + "5"}, // at most 250 columns
    };
    for (const Case& c : cases)
        EXPECT_EQ(Num_Str(c.value, c.width, c.fill), c.want) << c.value << " " << c.width;
}

TEST(ParamInit, AcceptsGoodCommandLines)
{
    struct Case {
        std::vector<std::string> words;
        std::string file, x, p;
    };
    const Case cases[] = {
        {{"plot.pcl"}, "plot.pcl", "", ""},
        {{"plot.pcl", "-X"}, "plot.pcl", " ", ""},
        {{"-x", "plot.pcl", "/p"}, "plot.pcl", " ", " "},
        {{"plot.pcl", "-X:abc", "-P:q"}, "plot.pcl", "abc", "q"},
        // Absolute paths are file names; "/P" stays a switch.
        {{"/tmp/x.pcl", "/P"}, "/tmp/x.pcl", "", " "},
        {{"/P:a/b"}, "/P:a/b", "", ""},
        {{"///"}, "///", "", ""},
        {{"//plot.pcl"}, "//plot.pcl", "", ""},
        {{"-P", "/a/"}, "/a/", "", " "},
    };
    for (const Case& c : cases) {
        Params p = words(c.words);
        const Outcome out = init(p);
        ASSERT_EQ(out.status, -1) << c.words.at(0) << out.text;
        EXPECT_EQ(out.text, "");
        EXPECT_EQ(Param_Pos(p, 1), c.file);
        EXPECT_EQ(Param_Named(p, 'X'), c.x);
        EXPECT_EQ(Param_Named(p, 'P'), c.p);
        EXPECT_EQ(Param_Named(p, 'x'), "") << "lower-case letters are never asked for";
        EXPECT_EQ(Param_Pos(p, 0), "");
        EXPECT_EQ(Param_Pos(p, 2), "");
    }
}

TEST(ParamInit, RejectsWrongCommandLinesWithTheFirstError)
{
    struct Case {
        std::vector<std::string> words;
        std::string line;
    };
    const Case cases[] = {
        {{}, "Fehler: Zuwenige Stellungsparameter (min.  1)"},
        {{"-X"}, "Fehler: Zuwenige Stellungsparameter (min.  1)"},
        {{"a.pcl", "b.pcl"}, "Fehler: Zuviele Stellungsparameter (max.  1)"},
        {{"a.pcl", "-"}, "Fehler: Namen-Parameter zu kurz: -"},
        {{"a.pcl", "/"}, "Fehler: Namen-Parameter zu kurz: /"},
        {{"a.pcl", "-1"}, "Fehler: Falscher Name im Namen-Parameter: -1"},
        {{"a.pcl", "-ä"}, "Fehler: Falscher Name im Namen-Parameter: -ä"},
        {{"a.pcl", "//"}, "Fehler: Falscher Name im Namen-Parameter: //"},
        {{"a.pcl", "-Q"}, "Fehler: Namenparameter nicht erlaubt: -Q"},
        {{"/q", "a.pcl"}, "Fehler: Namenparameter nicht erlaubt: /q"},
        {{"a.pcl", "-X", "-xyz"}, "Fehler: Wiederholung des Namen-Parameters: -x"},
        {{"a.pcl", "-X:"}, "Fehler: Namen-Parameter darf nicht mit \":\" enden: -X:"},
        {{"a.pcl", "-Xa"}, "Fehler: \":\" an Pos. 3 fehlt im Namen-Parameter: -Xa"},
        {{"a.pcl", "-Xab"}, "Fehler: \":\" an Pos. 3 fehlt im Namen-Parameter: -Xab"},
        // The first wrong word decides, even before too many file names.
        {{"a.pcl", "b.pcl", "-Q"}, "Fehler: Namenparameter nicht erlaubt: -Q"},
    };
    for (const Case& c : cases) {
        Params p = words(c.words);
        const Outcome out = init(p);
        EXPECT_EQ(out.status, EXIT_COMMAND_LINE) << c.line;
        EXPECT_EQ(out.text, err(c.line));
    }
}

TEST(ParamInit, RefusesMoreThanAHundredPositionalsAsAProgramError)
{
    Params p = words({"-Q"}); // never looked at
    // A maximum above 100 is refused before any word is looked at.
    const Outcome out = init(p, 1, 101);
    EXPECT_EQ(out.status, EXIT_COMMAND_LINE);
    EXPECT_EQ(out.text, err("Programmfehler: Maximale Anzahl Stellungs-Parameter = 100"));
}

TEST(ParamInit, CountsPositionalsBeyondTheTable)
{
    std::vector<std::string> list;
    for (int i = 1; i <= 150; ++i)
        list.push_back(std::string("f").append(std::to_string(i)));
    Params p = words(list);
    Outcome out = init(p, 0, 100);
    EXPECT_EQ(out.text, err("Fehler: Zuviele Stellungsparameter (max. 100)"));
    // The count goes on past the 100 stored positions.
    EXPECT_EQ(p.pos_count, 150);

    list.resize(100);
    list.push_back("-p");
    Params q = words(list);
    out = init(q, 0, 100);
    // Exactly 100 file names plus a switch are accepted, and the hundredth can be read back.
    EXPECT_EQ(out.status, -1) << out.text;
    EXPECT_EQ(Param_Pos(q, 100), "f100");
    EXPECT_EQ(Param_Named(q, 'P'), " ");
}

TEST(ParamErr, UnknownNumbersGetTheProgramErrorLine)
{
    for (const std::int16_t nr : {0, 9, 10, 12, -1}) {
        Capture cap;
        try {
            // Param_Err must throw for every number. If it returns, the test fails.
            Param_Err(cap.con, nr, "ignored");
            FAIL() << "Param_Err returned";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.status(), EXIT_COMMAND_LINE);
        }
        EXPECT_EQ(cap.text(), err("Programmfehler: Falsche Fehlernummer bei Prozedur Param_Err"));
    }
}

TEST(Params, FromArgvDropsEmptyWords)
{
    const char* argv[] = {"inlayer", "", "a b.pcl", "-X", nullptr};
    // argv[0] is kept as a word. A word with a blank in it stays one word.
    Params p(4, argv);
    ASSERT_EQ(p.words.size(), 3u);
    EXPECT_EQ(p.words[0], "inlayer");
    EXPECT_EQ(p.words[1], "a b.pcl");
    EXPECT_EQ(p.words[2], "-X");
}
