/*
 * Checks how inlayer repairs the tail of a PCL file. edit_tail_window is called directly on
 * windows of bytes to pin down which end command it picks, what it blanks, where it puts POP and
 * when it warns. Whole runs then check a missing or out-of-reach end command, a short file where
 * head and tail overlap, and a file cut shorter between the two steps.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "head_scan.hpp"
#include "tail_repair.hpp"
#include "warnings.hpp"

using namespace inlayer;

namespace {

const std::string END = esc("*rB");

// count is inserted as given, so callers pass it already padded to three columns.
std::string warn_form_feed(const std::string& count)
{
    return "Warnung!!\nEin Seitenvorschub (Hex 0C) steht an falscher Stelle vor dem Kommando END GRAPHICS\n(" +
           count + " Bytes vor dem Dateiende)\nVermutlich wurde die Datei vom Programm Kurvix erstellt.\n"
                   "Das Zeichen wird durch Hex 00 ersetzt.\n\n";
}

// The window after editing, the value edit_tail_window returned, and the console text it wrote.
struct Edit {
    std::string window;
    std::int32_t index;
    std::string text;
};

Edit edit(std::string window, bool pop)
{
    Capture cap;
    const std::int32_t index = edit_tail_window(cap.con, window, pop);
    return {window, index, cap.text()};
}

} // namespace

TEST(TailWindow, Cases)
{
    struct Case {
        const char* what;
        std::string window;
        bool pop;
        std::string want;
        std::int32_t index;
        std::string text;
    };
    const std::string rows = "rows";
    // The index is the 1-based position of the ESC of the last END, or 0 if there is none; END at
    // bytes 4 to 7 gives 5. Every byte behind it becomes zero, with POP first when asked for and
    // at least 5 bytes follow. A form feed right before END becomes zero, with a warning counting
    // 250 - 5 = 245 for position 5.
    const Case cases[] = {
        {"form feed and reset behind the end", rows + END + "\f" + esc("E"), false, rows + END + zeros(3), 5, ""},
        {"no room for the POP", rows + END + "\f" + esc("E"), true, rows + END + zeros(3), 5, WARN_NO_POP},
        {"POP behind the end", rows + END + "abcdefg", true, rows + END + POP + zeros(2), 5, ""},
        {"exactly room for the POP", rows + END + "abcde", true, rows + END + POP, 5, ""},
        {"end is the last thing", rows + END, false, rows + END, 5, ""},
        {"end is the last thing, with POP", rows + END, true, rows + END, 5, WARN_NO_POP},
        {"form feed in front of the end", rows + "\f" + END + "x", false, rows + zeros(1) + END + zeros(1), 6,
         warn_form_feed("245")},
        {"form feed elsewhere stays", "\f" + rows + END, false, "\f" + rows + END, 6, ""},
        {"end at the very start: nothing in front is looked at", END + "xyz", false, END + zeros(3), 1, ""},
        {"only the last end counts", END + "\f" + END + "\f" + esc("E") + END + "\f\f", false,
         END + "\f" + END + "\f" + esc("E") + END + zeros(2), 13, ""},
        {"a second run finds the POP and places it anew", rows + END + POP + zeros(3), true, rows + END + POP + zeros(3),
         5, ""},
        {"a replaced form feed raises nothing", rows + zeros(1) + END, false, rows + zeros(1) + END, 6, ""},
        {"no end command", rows + esc("*r1B") + esc("*rb") + "\x1b" + "*r", false, rows + esc("*r1B") + esc("*rb") + "\x1b*r",
         0, ""},
        {"empty window", "", true, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Edit e = edit(c.window, c.pop);
        EXPECT_EQ(e.window, c.want);
        EXPECT_EQ(e.index, c.index);
        EXPECT_EQ(e.text, c.text);
    }
}

TEST(TailWindow, FormFeedCountIsBytesBeforeTheEndOfALongFile)
{
    // A window of 249 bytes: the form feed at index i lies 250 - i bytes
    // before the end of the file.
    std::string window = std::string(200, 'r') + "\f" + END + std::string(44, 'q');
    ASSERT_EQ(window.size(), 249u);
    const Edit e = edit(window, false);
    EXPECT_EQ(e.text, warn_form_feed(" 49")); // the form feed is byte 201
}

TEST(TailRepair, EndMissingClosesTheFileWithTheNewHeadFirst)
{
    // 2 + 7 + 5 + 300 + 1 = 315 bytes with no END. The rewritten head is already in the file when
    // the search fails, so the stop says the file was changed. -P only adds the warning that 2
    // fill bytes leave no room for PUSH.
    const std::string content = esc("E") + esc("*t300R") + esc("*r0A") + std::string(300, 'r') + "\f";
    const RunResult r = run_inlayer_on(content, {"inlayer", "FILE", "-P"});
    EXPECT_EQ(r.status, EXIT_FATAL);
    EXPECT_EQ(r.file, esc("*t300R") + zeros(2) + START + std::string(300, 'r') + "\f");
    EXPECT_EQ(warnings(r.text), WARN_NO_PUSH + "Fehler!!\nKommando END GRAPHICS (*rB) nicht gefunden!\n"
                                               "Anzahl durchsuchter Bytes am Dateiende:  250.\n"
                                               "Achtung: Datei " +
                                    r.path + " wurde bereits verändert!\nProgramm-Abbruch!\n");
    // The path in the message must use the platform's preferred separator in front of the file
    // name.
    const std::string separator(1, std::filesystem::path::preferred_separator);
    EXPECT_NE(r.text.find(separator + "in.pcl wurde bereits verändert!"), std::string::npos);
}

TEST(TailRepair, EndOutsideTheLast249BytesIsNotFound)
{
    // 5 + 4 + 249 bytes: the last 249 are bytes 9 to 257, so END at bytes 5 to 8 lies just
    // outside. With 245 bytes behind END, the window starts at byte 5 and holds END whole.
    const std::string content = START + esc("*rB") + std::string(249, 'x');
    RunResult r = run_inlayer_on(content, {"inlayer", "FILE"});
    EXPECT_EQ(r.status, EXIT_FATAL);
    EXPECT_NE(r.text.find("Kommando END GRAPHICS (*rB) nicht gefunden!"), std::string::npos);
    EXPECT_EQ(r.file, content) << "the head was already right";

    const std::string inside = START + esc("*rB") + std::string(245, 'x');
    r = run_inlayer_on(inside, {"inlayer", "FILE"});
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_EQ(r.file, START + esc("*rB") + zeros(245));
}

TEST(TailRepair, ShortFileSeesTheRewrittenHead)
{
    // The end command inside the head is blanked by the head rewrite; the
    // tail repair then finds the later one.
    const std::string content = esc("*rB") + esc("*r1A") + "data" + esc("*rB") + "\f" + esc("E") + std::string(20, 'z');
    const RunResult r = run_inlayer_on(content, {"inlayer", "FILE"});
    EXPECT_EQ(r.status, 0) << r.text;
    // All 1 + 2 + 20 = 23 bytes behind the last END are blanked.
    EXPECT_EQ(r.file, zeros(4) + START + "data" + esc("*rB") + zeros(23));
}

TEST(TailRepair, FileTruncatedBetweenHeadAndTailIsNotStretchedAgain)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows does not let another program cut a file that inlayer holds without sharing";
#endif
    // Larger than the buffer, so that the tail is read from the file.
    TempDir dir;
    // 2 + 5 + 70000 + 4 + 1 = 70012 bytes.
    const std::string content = esc("E") + START + std::string(70000, 'r') + esc("*rB") + "\f";
    const std::string path = dir.write("cut.pcl", content);
    Capture cap;
    Params params;
    params.words = {"inlayer", path};
    Inlayer run(cap.con, params);
    run.file_name = path;
    FILE_ASSIGN(run.file, path, PCL_BUFFER_SIZE, run.status);
    FILE_OPEN(run.file, "inout", run.status);
    // pcl_size holds the length at opening, which the changed-length check compares the file
    // against.
    run.pcl_size = GET_FILE_SIZE(run.file, run.status);
    ASSERT_EQ(run.status, 0);
    const bool push_set = prepare_head(run);

    // Cut after the head was prepared but before the tail step.
    std::filesystem::resize_file(path, 100);
    try {
        repair_tail(run, push_set);
        FAIL() << "the file is shorter now";
    } catch (const Stop& stop) {
        EXPECT_EQ(stop.status(), EXIT_FATAL);
    }
    // Stopped before the move to the tail could write the head back: the
    // end command is not looked for, and nothing is written.
    EXPECT_NE(cap.text().find("hat sich während der Bearbeitung geändert!"), std::string::npos) << cap.text();
    EXPECT_EQ(cap.text().find("END GRAPHICS"), std::string::npos);
    // The first 100 original bytes remain; the rewritten head, which would begin with 2 zeros,
    // never reached the file.
    EXPECT_EQ(TempDir::read(path), content.substr(0, 100));
}
