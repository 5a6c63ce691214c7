/*
 * Checks how inlayer rewrites the head of a PCL file. Whole runs through run_inlayer_on join each
 * head case to a fixed raster body and tail, then compare the bytes and warnings that come back.
 * Files whose start command lies outside the scanned bytes must stop with the fatal report and
 * stay unchanged. scan_byte, fed one byte at a time, must account for every byte it has read.
 */
#include <gtest/gtest.h>

#include "head_scan.hpp"
#include "run_helper.hpp"
#include "warnings.hpp"

using namespace inlayer;

namespace {

// What follows the head in every case: a raster row, the end command and a
// page end, long enough for the 20 bytes the scan leaves alone.
const std::string KEPT_BODY = esc("*b4W") + "\x01\x02\x03\x04" + esc("*rB");
// Everything here lies behind the end command of KEPT_BODY, so the tail repair either blanks all
// 23 bytes or puts POP in front of the blanked rest.
const std::string TAIL = "\f" + esc("E") + std::string(20, 'T');

// "FILE" is replaced by run_inlayer_on with the temporary file's path; the flags follow the file
// name in the order given.
std::vector<std::string> command(const std::vector<std::string>& flags)
{
    std::vector<std::string> args{"inlayer", "FILE"};
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
}

} // namespace

TEST(HeadScan, RewritesTheHead)
{
    struct Case {
        const char* what;
        std::string head;
        std::vector<std::string> flags;
        std::string want_head;
        std::string want_warnings;
    };
    const std::string res = esc("*t300R");
    const std::string xpos = esc("*p120X");
    const std::string long_x = esc("*p" + std::string(300, '7') + "X");
    // The kept commands move to the front, behind a PUSH if one is placed, the removed bytes
    // become zero fill, and START ends the head. For example, reset (2) + *t300R (7) + *r0A (5)
    // gives 14 bytes: *t300R, 2 zeros, then the 5 bytes of START.
    const Case cases[] = {
        {"start right at the front", esc("*r0A"), {}, START, ""},
        {"start without value and no room", esc("*rA"), {}, esc("*r1"), WARN_NO_ROOM},
        {"start without value takes a fill byte", esc("E") + esc("*rA"), {}, zeros(1) + START, ""},
        {"reset, resolution, start", esc("E") + res + esc("*r0A"), {}, res + zeros(2) + START, ""},
        {"too little room for the PUSH", esc("E") + res + esc("*r0A"), {"-P"}, res + zeros(2) + START, WARN_NO_PUSH},
        {"PUSH in front of the resolution", esc("E") + esc("&l0O") + res + esc("*r0A"), {"/p"},
         PUSH + res + zeros(2) + START, ""},
        {"horizontal position blanked", xpos + esc("*p300Y") + esc("*r1A"), {}, zeros(14) + START, ""},
        {"horizontal position kept with -X", xpos + esc("*p300Y") + esc("*r1A"), {"-X"}, xpos + zeros(7) + START, ""},
        {"combined positioning counts by its last letter", esc("*p120y300X") + esc("*r1A"), {"-x:yes"},
         esc("*p120y300X") + START, ""},
        {"kept commands keep their order", res + esc("E") + xpos + esc("*t150R") + esc("*r1A"), {"-X", "-P"},
         res + xpos + esc("*t150R") + zeros(2) + START, WARN_NO_PUSH},
        {"unterminated start after blanked bytes", esc("E") + esc("*r1") + esc("*b"), {},
         zeros(1) + START + esc("*b"), WARN_INCORRECT},
        {"unterminated start with no room", esc("*r1") + esc("*b"), {}, esc("*r1") + esc("*b"),
         WARN_INCORRECT + WARN_NO_ROOM},
        {"long unterminated start", esc("*r300s1") + esc("*b"), {}, zeros(3) + START + esc("*b"), WARN_INCORRECT},
        {"longer value", esc("*r01A"), {}, zeros(1) + START, WARN_INCORRECT},
        {"chained start", esc("*r300s1A"), {}, zeros(4) + START, WARN_INCORRECT},
        {"end graphics in front is blanked", esc("*rB") + esc("*r1A"), {}, zeros(4) + START, ""},
        {"other groups and ESC ESC", "\x1b\x1b" + esc("&a5R") + esc("(10U") + esc("*r1A"), {}, zeros(12) + START, ""},
        {"resolution with chained letters kept whole", esc("*t300r1R") + esc("*r1A"), {}, esc("*t300r1R") + START, ""},
        {"a chained start in the resolution group is no start", esc("*t300r1A") + esc("*r1A"), {},
         zeros(9) + START, ""},
        {"high bytes inside a command", esc("*t3\x80\xff" "R") + esc("*r1A"), {}, esc("*t3\x80\xff" "R") + START, ""},
        {"a kept command longer than 255 bytes", esc("E") + long_x + esc("*r1A"), {"-X"},
         long_x + zeros(2) + START, ""},
        {"an earlier PUSH is blanked", PUSH + esc("*r1A"), {}, zeros(5) + START, ""},
        {"an earlier PUSH is placed anew", PUSH + res + esc("*r1A"), {"-P"}, PUSH + res + START, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rewrite never changes the file's length, so a case whose expected head differs in
        // size from its input is an error in the table.
        ASSERT_EQ(c.want_head.size(), c.head.size()) << "the table itself is wrong";
        const RunResult r = run_inlayer_on(c.head + KEPT_BODY + TAIL, command(c.flags));
        ASSERT_EQ(r.status, 0) << r.text;
        // A head starting with PUSH makes the tail repair write POP behind the end command. With
        // the 23-byte TAIL that gives POP and 18 zeros; otherwise it gives 23 zeros.
        const bool pop = c.want_head.rfind(PUSH, 0) == 0;
        const std::string want_tail = pop ? POP + zeros(TAIL.size() - 5) : zeros(TAIL.size());
        EXPECT_EQ(r.file, c.want_head + KEPT_BODY + want_tail);
        EXPECT_EQ(warnings(r.text), c.want_warnings);
    }
}

TEST(HeadScan, StartMissingLeavesTheFileAlone)
{
    struct Case {
        const char* what;
        std::string content;
        std::string limit;
    };
    const std::string big_body = KEPT_BODY + std::string(100, 'B');
    // The limit is the file size less 20, capped at 2500 and printed four wide. An empty file
    // gives -20 and 19 bytes give -1. In the 40-byte case the limit is 20 and START sits at bytes
    // 16 to 20, one byte past it.
    const Case cases[] = {
        {"empty file", "", " -20"},
        {"one byte", "\x1b", " -19"},
        {"nineteen bytes", START + std::string(14, 'x'), "  -1"},
        {"exactly twenty bytes", START + std::string(15, 'x'), "   0"},
        {"start ends one byte behind the limit", std::string(16, 'x') + START + std::string(19, 'y'), "  20"},
        {"start cut short by ESC", esc("*r") + esc("*b") + std::string(30, 'x'), "  16"},
        {"no start in 2500 bytes", std::string(2496, 'x') + START + big_body, "2500"},
        {"no start at all", esc("E") + esc("*t300R") + big_body + std::string(3000, 'z'), "2500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither option may change the report or the file.
        for (const auto& flags : {std::vector<std::string>{}, std::vector<std::string>{"-X", "-P"}}) {
            const RunResult r = run_inlayer_on(c.content, command(flags));
            EXPECT_EQ(r.status, EXIT_FATAL);
            EXPECT_EQ(warnings(r.text), "Fehler!!\nKommando START GRAPHICS (*r0A oder *r1A) nicht gefunden!\n"
                                        "Anzahl durchsuchter Bytes : " + c.limit + ".\nProgramm-Abbruch!\n");
            EXPECT_EQ(r.file, c.content);
        }
    }
}

TEST(HeadScan, StartAtTheEdgeOfTheScannedHeadIsFound)
{
    // START ends at byte 2500, the last byte the scan reads; the 2495 bytes in front of it are
    // blanked.
    const std::string big = std::string(2495, 'x') + START + KEPT_BODY + TAIL;
    RunResult r = run_inlayer_on(big, command({}));
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.file.substr(0, 2500), zeros(2495) + START);

    // 44 bytes give a limit of 24, and START ends at byte 20. The end command is last, so nothing
    // behind it is blanked.
    const std::string small = std::string(15, 'x') + START + std::string(20, 'y') + esc("*rB");
    r = run_inlayer_on(small, command({}));
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.file, zeros(15) + START + std::string(20, 'y') + esc("*rB"));
}

TEST(HeadScan, KeepsTheCountOfEveryByte)
{
    // After each byte: bytes read = fill + kept + pending, except for the
    // ESC that ends an unterminated start command.
    const std::string head = std::string(1, '\0') + "\x1b\x1b*\x1b*p1X\x1b&f0S\x1b*t300R\x1b*p5Y\x1b(s3B\x1b*rB\x1b*q\x1b*r300s1A";
    // Set up as a run with -X, so scan_byte keeps *p1X next to the resolution command.
    Params params;
    params.words = {"inlayer", "x", "-X"};
    Capture cap;
    Param_Init(params, cap.con, 1, 1, "PX", "-/");
    HeadScan scan;
    // The scan stops at the byte that completes the start command, so later bytes are never fed.
    for (std::size_t i = 0; i < head.size() && !scan.start_found; ++i) {
        scan_byte(scan, static_cast<std::uint8_t>(head[i]), params);
        EXPECT_EQ(static_cast<std::size_t>(scan.fill_count) + scan.preserved_cmds.size() + scan.pending.size(), i + 1)
            << "after byte " << i;
    }
    EXPECT_TRUE(scan.start_found);
    EXPECT_EQ(scan.preserved_cmds, esc("*p1X") + esc("*t300R"));
    EXPECT_EQ(scan.pending, esc("*r300s1A"));

    // A start command cut off by ESC still counts as found, but the ESC belongs to the next
    // command and is counted nowhere.
    HeadScan cut;
    for (const char c : esc("*r1") + "\x1b")
        scan_byte(cut, static_cast<std::uint8_t>(c), params);
    EXPECT_TRUE(cut.start_found);
    EXPECT_EQ(cut.pending, esc("*r1")) << "the ESC is not counted";
    EXPECT_EQ(cut.fill_count, 0);
}
