// Another program cuts or extends the file while inlayer works on it: the
// steps that may write check the length first and stop, writing nothing
// more.  The change is made between the steps, so that the tests do not
// depend on timing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "head_scan.hpp"
#include "tail_repair.hpp"
#include "warnings.hpp"

using namespace inlayer;

namespace {

std::string page(std::size_t size)
{
    const std::string head = esc("E") + esc("*t300R") + esc("*r0A");
    const std::string tail = esc("*rB") + "\f";
    return head + std::string(size - head.size() - tail.size(), 'r') + tail;
}

struct Stopped {
    int status = -1;
    std::string text;
};

// Runs the steps of a run over the file, calling `change` between the two
// named by `after` ("head": before the tail, "tail": before the close).
Stopped run_with_change(const std::string& path, const std::string& after, const std::function<void()>& change)
{
    Capture cap;
    Params params;
    params.words = {"inlayer", path};
    Inlayer run(cap.con, std::move(params));
    Stopped result;
    try {
        Param_Init(run.params, cap.con, 1, 1, "PX", "-/");
        run.file_name = Param_Pos(run.params, 1);
        open_pcl_file(run);
        const bool push_set = prepare_head(run);
        if (after == "head")
            change();
        repair_tail(run, push_set);
        if (after == "tail")
            change();
        close_pcl_file(run);
        result.status = 0;
    } catch (const Stop& stop) {
        result.status = stop.status();
    }
    result.text = cap.text();
    return result;
}

std::string changed_length(const std::string& path, std::int64_t then, std::int64_t now)
{
    char figures[80];
    std::snprintf(figures, sizeof figures, "Anzahl Bytes beim Öffnen: %8lld\nAnzahl Bytes jetzt      : %8lld\n",
                  static_cast<long long>(then), static_cast<long long>(now));
    return "Fehler!!\nDie Länge der Datei " + path + " hat sich während der Bearbeitung geändert!\n" + figures +
           "Die Datei wird nicht weiter verändert.\nProgramm-Abbruch!\n";
}

} // namespace

TEST(ChangedLength, CutOrExtendedBeforeTheTailNothingIsWritten)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows does not let another program cut or extend a file that inlayer holds without "
                    "sharing; the length check serves on POSIX, where a program that takes no lock can";
#endif
    // Smaller and larger than the buffer: in the larger file the head is
    // written back when the position moves to the tail, so the check comes
    // before that move.
    for (const std::size_t size : {300u, 100000u})
        for (const std::int64_t new_size : {0ll, 150ll, static_cast<long long>(size) - 1, static_cast<long long>(size) + 7}) {
            TempDir dir;
            const std::string content = page(size);
            const std::string path = dir.write("a.pcl", content);
            const Stopped r = run_with_change(path, "head", [&] { std::filesystem::resize_file(path, static_cast<std::uintmax_t>(new_size)); });
            EXPECT_EQ(r.status, EXIT_FATAL);
            EXPECT_EQ(r.text, changed_length(path, static_cast<std::int64_t>(size), new_size));
            std::string want = content;
            want.resize(static_cast<std::size_t>(new_size), '\0');
            EXPECT_EQ(TempDir::read(path), want) << size << " cut to " << new_size << ": nothing written";
        }
}

TEST(ChangedLength, CutAfterTheTailWasReadNothingMoreIsWritten)
{
#if defined(_WIN32)
    GTEST_SKIP() << "Windows does not let another program cut or extend a file that inlayer holds without "
                    "sharing; the length check serves on POSIX, where a program that takes no lock can";
#endif
    for (const std::size_t size : {300u, 100000u}) {
        TempDir dir;
        const std::string content = page(size);
        const std::string path = dir.write("a.pcl", content);
        const std::size_t cut = size / 2;
        const Stopped r = run_with_change(path, "tail", [&] { std::filesystem::resize_file(path, cut); });
        EXPECT_EQ(r.status, EXIT_FATAL);
        EXPECT_EQ(r.text, changed_length(path, static_cast<std::int64_t>(size), static_cast<std::int64_t>(cut)));
        // The small file was still all in the buffer: nothing written.  In
        // the large one the new head went out on the way to the tail, the
        // tail stayed in the buffer.
        std::string want = content.substr(0, cut);
        if (size > 60000)
            want.replace(0, 14, esc("*t300R") + zeros(2) + START);
        EXPECT_EQ(TempDir::read(path), want) << size;
    }
}

TEST(ChangedLength, AnUnchangedFileIsPreparedAsUsual)
{
    TempDir dir;
    const std::string path = dir.write("a.pcl", page(300));
    const Stopped r = run_with_change(path, "tail", [] {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(TempDir::read(path), esc("*t300R") + zeros(2) + START + std::string(300 - 19, 'r') + esc("*rB") + zeros(1));
}
