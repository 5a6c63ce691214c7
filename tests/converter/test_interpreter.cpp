// The command interpreter: cursor commands, spacing, the position stack,
// raster settings, notes and every fatal condition.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "interpreter_detail.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using detail::value_to_int;
using detail::value_to_real;

using test::esc;
using test::Pass1;

// value_to_int keeps the integer part and wraps past 32 bits. For example, 12345678901 - 2 * 2^32
// = 3755744309, and minus 2^32 more gives -539222987. value_to_real keeps the whole value. A lone
// sign or point reads as 0.
TEST(Interpreter, ValueTexts)
{
    struct {
        const char* text;
        std::int32_t integer;
        double real;
    } cases[] = {
        {"0", 0, 0.0},
        {"+12", 12, 12.0},
        {"-12", -12, -12.0},
        {"1.9", 1, 1.9},
        {"-1.9", -1, -1.9},
        {"5.", 5, 5.0},
        {".5", 0, 0.5},
        {"-.25", 0, -0.25},
        {".", 0, 0.0},
        {"+", 0, 0.0},
        {"2147483647", INT32_MAX, 2147483647.0},
        {"2147483648", INT32_MIN, 2147483648.0},
        {"4294967296", 0, 4294967296.0},
        {"-4294967297", -1, -4294967297.0},
        {"12345678901", -539222987, 12345678901.0},
        {"9999999999999999999999999999999", INT32_MAX, 1e31},
    };
    // The trace names the failing text, since each row checks both readings.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_to_int(c.text), c.integer);
        EXPECT_DOUBLE_EQ(value_to_real(c.text), c.real);
    }
}

// Units follow from the table: 720 decipoints, one inch, give 72000, so a 300 dpi dot is 240 and
// "* p 100 X" lands at 24000. The default row of 12000 and column of 7200 are a sixth and a tenth
// of an inch. "& l 8 C" keeps a row at 12000, and "& k 12 H" keeps a column at 7200. In "wraps
// near 2^31", 8947848 dots are 2147483520, and one more dot of 240 wraps to 2147483760 - 2^32 =
// -2147483536.
TEST(Interpreter, CursorCommands)
{
    struct {
        const char* name;
        std::string pcl;
        std::int32_t x, y;
    } cases[] = {
        {"decipoints absolute", esc("& a 720 H"), 72000, 0},
        {"decipoints relative", esc("& a 720 H") + esc("& a + 720 H"), 144000, 0},
        {"decipoints back", esc("& a 720 H") + esc("& a + 720 H") + esc("& a - 720 H"), 72000, 0},
        {"real decipoints", esc("& a 0.5 V"), 0, 50},
        {"truncated toward zero", esc("& a 0.5 V") + esc("& a -0.555 V"), 0, -5},
        {"dots up", esc("* p - 10 Y"), 0, -2400},
        {"dots", esc("* p 100 X") + esc("* p 7 Y"), 24000, 1680},
        {"default spacing", esc("& a 1 R") + esc("& a 1 C"), 7200, 12000},
        {"line spacing", esc("& l 8 C") + esc("& a 2 R"), 0, 24000},
        {"column spacing", esc("& k 12 H") + esc("& a 10 C"), 72000, 0},
        {"negative spacing", esc("& l -8 C") + esc("& a 1 R") + esc("& k -12 H") + esc("& a +1 C"), -7200,
         -12000},
        {"relative rows", esc("& a 2 R") + esc("& a -1 R"), 0, 12000},
        {"chained", esc("& a 720 h 360 V"), 72000, 36000},
        {"text and controls move nothing", esc("* p 5 X") + "abc\r\n\b\t\x0b\x0e\x0f" + esc("E") + esc("9"),
         1200, 0},
        {"push and pop", esc("* p 5 X") + esc("* p 7 Y") + esc("& f 0 S") + esc("* p 9 X") + esc("& f 1 S"),
         1200, 1680},
        {"empty value pushes", esc("* p 5 X") + esc("& f S") + esc("* p 9 X") + esc("& f 1 S"), 1200, 0},
        {"wraps near 2^31", esc("* p 8947848 X") + esc("* p +1 X"), -2147483536, 0},
        {"integer of 31 digits wraps", esc("* p 9999999999999999999999999999999 X"), -240, 0},
        {"real beyond 32 bits", esc("& a 9999999999999999999999999999999 H") +
                                    esc("& a -999999999999999999999999999999 V"),
         INT32_MIN, INT32_MIN},
        {"huge spacing", esc("& l 99999999999 C") + esc("& a 1 R"), 0, INT32_MIN},
        {"first page only", esc("* p 1 X") + "\f" + esc("* p 2 X"), 240, 0},
        {"ignored commands move nothing",
         esc("& l 0 O") + esc("& l 5 P") + esc("& l 1 X") + esc("& l 1 H") + esc("& l 1 L") + esc("& l 1 E") +
             esc("& l 1 T") + esc("& a 1 M") + esc("* c 10 A") + esc("* c 10 B") + esc("* c 1 H") +
             esc("* c 1 V") + esc("* c 0 P") + esc("& k 2 G") + esc("& f 2 S"),
         0, 0},
    };
    // pass_no is 2 after every case, so the run ends pass 1 without a fatal stop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument silences the pass line and notes, so only the state is checked here.
        Pass1 p(c.pcl, true);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.st().cur_x, c.x);
        EXPECT_EQ(p.st().cur_y, c.y);
        EXPECT_EQ(p.st().pass_no, 2);
    }
}

// The expected scales match 300 divided by the resolution with integer division: 75 gives 4, 301
// gives 0 and -150 gives -2. A resolution of 0 leaves the earlier scale in place. The 31-digit
// value gives 0, since its integer reading is INT32_MAX.
TEST(Interpreter, RasterSettings)
{
    struct {
        const char* name;
        std::string pcl;
        int dot_scale;
    } scales[] = {
        {"75 dpi", esc("* t 75 R"), 4},     {"100 dpi", esc("* t 100 R"), 3},  {"150 dpi", esc("* t 150 R"), 2},
        {"200 dpi", esc("* t 200 R"), 1},   {"300 dpi", esc("* t 300 R"), 1},  {"301 dpi", esc("* t 301 R"), 0},
        {"1 dpi", esc("* t 1 R"), 300},     {"-150 dpi", esc("* t -150 R"), -2},
        {"0 dpi keeps the scale", esc("* t 150 R") + esc("* t 0 R"), 2},
        {"huge", esc("* t 9999999999999999999999999999999 R"), 0},
    };
    for (const auto& c : scales) {
        SCOPED_TRACE(c.name);
        Pass1 p(c.pcl, true);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.st().dot_scale, c.dot_scale);
    }

    // The left edge comes from the cursor, 10 dots = 2400, because the start value is 1. The
    // offset of 3 dots is stored as 3 * 240 = 720.
    Pass1 left(esc("* p 10 X") + esc("* r 1 A") + esc("* b 65538 M") + esc("* b 3 X"), true);
    EXPECT_TRUE(left.st().graphics_on);
    EXPECT_EQ(left.st().raster_left, 2400);
    EXPECT_EQ(left.st().compression, 2);
    EXPECT_EQ(left.st().raster_xoff, 720);

    // An empty start value counts as 0, and the left edge goes back to 0 although the cursor is at
    // 2400.
    Pass1 origin(esc("* p 10 X") + esc("* r A") + esc("* b 1 M"), true);
    EXPECT_EQ(origin.st().raster_left, 0);
    EXPECT_EQ(origin.st().compression, 1);

    // Ending graphics also drops the compression mode back to 0.
    Pass1 ended(esc("* r 1 A") + esc("* b 2 M") + esc("* r B"), true);
    EXPECT_FALSE(ended.st().graphics_on);
    EXPECT_EQ(ended.st().compression, 0);
}

// Each case puts the trap right where the skipped bytes end. If the count were off, the landscape
// command would be read and the run would stop with status 2.
TEST(Interpreter, SkipsFontData)
{
    // The skipped bytes would be fatal if they were interpreted.
    const std::string trap = esc("& l 1 O");
    struct {
        const char* name;
        std::string pcl;
        std::int32_t x;
    } cases[] = {
        {"short", esc("( s " + std::to_string(trap.size()) + " W") + trap + esc("* p 5 X"), 1200},
        {"long, by a seek", esc(") s 700 W") + std::string(700 - trap.size(), 'x') + trap + esc("* p 5 X"), 1200},
        {"exactly 256", esc("( s 256 W") + std::string(256 - trap.size(), '\x1b') + trap + esc("* p 5 X"), 1200},
        {"255", esc("( s 255 W") + std::string(255 - trap.size(), '\x1b') + trap + esc("* p 5 X"), 1200},
        {"none", esc("( s 0 W") + esc("* p 5 X"), 1200},
        {"negative", esc("( s -7 W") + esc("* p 5 X"), 1200},
        {"past the end", esc("* p 5 X") + esc("( s 100000 W") + "x", 1200},
        {"past the end, short", esc("* p 5 X") + esc("( s 200 W") + "x", 1200},
    };
    // A count of 0 or less skips nothing. A count past the end of the input ends the page quietly,
    // with no note and no error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pass1 p(c.pcl, true);
        EXPECT_EQ(p.status, 0);
        EXPECT_EQ(p.st().cur_x, c.x);
        EXPECT_EQ(p.console.text(), "");
    }
}

// Every message is checked twice. With quiet off, the console holds "Pass 1" first, then a blank
// line and the message after "***".
TEST(Interpreter, FatalConditions)
{
    std::string pushes;
    for (int i = 0; i < 100; ++i)
        pushes += esc("& f 0 S");
    struct {
        std::string pcl;
        const char* message;
    } cases[] = {
        {esc("& l 1 O"), "Landscape mode not supported"},
        {esc("& l -1 o 0 O"), "Landscape mode not supported"},
        {pushes + esc("& f 0 S"), "Position stack overflow"},
        {esc("& f 1 S"), "Position stack underflow"},
        {esc("& f 0 S") + esc("& f 1 S") + esc("& f 1 S"), "Position stack underflow"},
        {esc("* r 2 A"), "Invalid PCL file (ESC * r ... A)"},
        {esc("* r -1 A"), "Invalid PCL file (ESC * r ... A)"},
        {esc("* r B"), "Unexpected `end of graphics'"},
        {esc("* r 1 A") + esc("* r B") + esc("* r B"), "Unexpected `end of graphics'"},
        {esc("* b 1 W") + "x", "Missing `start of graphics'"},
        {esc("* r 1 A") + esc("* r B") + esc("* b 0 W"), "Missing `start of graphics'"},
        {"text\x1b", "Invalid PCL file (EOF)"},
        {esc("* p 12"), "Invalid PCL file (EOF)"},
        {esc("* p") + std::string(32, '1') + "X", "Invalid PCL file (EOF)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Quiet mode drops only the pass line, never the fatal message.
        for (bool quiet : {false, true}) {
            Pass1 p(c.pcl, quiet);
            EXPECT_EQ(p.status, 2);
            std::string expected = std::string(quiet ? "" : "Pass 1\n") + "\n*** " + c.message + "\n";
            EXPECT_EQ(p.console.text(), expected);
        }
    }
    // A full stack is fine until the push that would overflow it.
    Pass1 full(pushes, true);
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.st().pos_depth, 100);
}

// Builds the note expected for an ignored sequence: group, parameter character, value and
// terminator, joined by single blanks.
std::string ignored(char group, char param, const char* value, char term)
{
    std::string out = "Parameterized ESC sequence ignored: ";
    out += group;
    out += ' ';
    out += param; // a NUL byte when the sequence has no parameter character
    out += ' ';
    out += value;
    out += ' ';
    out += term;
    out += '\n';
    return out;
}

// Each note appears once after "Pass 1" and never in quiet mode. A lowercase terminator is shown
// uppercase. In a chain only the ignored part is noted, so "& a 1 h 2 Z" reports just the 2 Z.
TEST(Interpreter, NotesInPassOne)
{
    struct {
        std::string pcl;
        std::string note;
    } cases[] = {
        {esc("& k 2 G"), ignored('&', 'k', "2", 'G')},
        {esc("& k 2 g"), ignored('&', 'k', "2", 'G')},
        {esc("( 8 U"), ignored('(', '\0', "8", 'U')},
        {esc("* r C"), ignored('*', 'r', "0", 'C')},
        {esc("% -1 B"), ignored('%', '\0', "-1", 'B')},
        {esc("& f 2 S"), ignored('&', 'f', "2", 'S')},
        {esc("* t 0 R"), ignored('*', 't', "0", 'R')},
        {esc("* t R"), ignored('*', 't', "0", 'R')},
        {esc("( s 1 B"), ignored('(', 's', "1", 'B')},
        {esc("& a 1 h 2 Z"), ignored('&', 'a', "2", 'Z')},
        {esc("* c 0 P"), "`Print rule/pattern' not implemented\n"},
        {esc("* c 10 a 10 b 0 P"), "`Print rule/pattern' not implemented\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        Pass1 loud(c.pcl);
        EXPECT_EQ(loud.status, 0);
        EXPECT_EQ(loud.console.text(), "Pass 1\n" + c.note);
        Pass1 quiet(c.pcl, true);
        EXPECT_EQ(quiet.console.text(), "");
    }
}

// The whole run interprets the page again in later passes, yet each note appears only once. After
// it the console shows just the pass lines.
TEST(Interpreter, NotesOnlyOnceInAWholeRun)
{
    const std::string pcl = esc("& k 2 G") + esc("* r 1 A") + esc("* c 0 P") + test::raster("\xff") + esc("* r B");
    test::Result loud = test::convert_memory(pcl, test::msp1(false));
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.console, "Pass 1\n" + ignored('&', 'k', "2", 'G') + "`Print rule/pattern' not implemented\n" +
                                "Pass 2\nPass 3 [0%]\n");
    test::Result quiet = test::convert_memory(pcl, test::msp1(true));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.console, "");
}

// The commands after the row change the cursor, the spacings, the offset and the mode. The pushed
// position stays on the stack. A pass that began from that state would draw differently.
TEST(Interpreter, EveryPassStartsAfresh)
{
    // The state at the end of the page must not leak into the next pass:
    // a pass that started from it would place the row elsewhere or stop.
    const std::string pcl = esc("* t 150 R") + esc("* b 1 M") + esc("& f 0 S") + esc("* r 1 A") +
                            esc("* b 2 X") + test::raster(test::bytes({0, 0x81})) + esc("* p 40 X") +
                            esc("& l 4 C") + esc("& k 6 H") + esc("* b 9 X") + esc("* b 7 M");
    test::Result r = test::convert_memory(pcl);
    ASSERT_EQ(r.status, 0);
    // 1 pixel row at 150 dpi: 2 x 2 dots per pixel, 16 dots wide.
    ASSERT_EQ(r.image.width, 17);
    ASSERT_EQ(r.image.height, 3);
    // The byte 0x81 sets the first and last of eight pixels. At two dots a pixel, these fill
    // columns 0-1 and 14-15 of both rows.
    EXPECT_EQ(r.image.picture()[0], "##............##.");
    EXPECT_EQ(r.image.picture()[1], "##............##.");
    EXPECT_EQ(r.image.picture()[2], ".................");
}

} // namespace
} // namespace dotweave
