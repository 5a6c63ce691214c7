// An input file that shrinks, vanishes or grows while it is being read: the
// mapped input must report a read error (so that the conversion ends with
// "Invalid PCL file (EOF)") or convert the file as it was, and never die of
// SIGBUS.  The files are really truncated, in the middle of reading and
// between passes.
#include <gtest/gtest.h>

#if defined(_WIN32)

#include <filesystem>
#include <string>
#include <system_error>

#include "pcl_token.hpp"
#include "support.hpp"

// Windows does not let a file that is mapped be cut: the mapped input
// cannot shrink under the converter, and there is no SIGBUS to guard
// against.
namespace dotweave {
namespace {

constexpr const char* no_cut = "Windows refuses to cut a mapped file (AMappedInputCannotBeCut shows it): the "
                               "input never shrinks while it is read";

TEST(InputTruncation, TokensAfterTheCutAreInvalidNeverTheEnd)
{
    GTEST_SKIP() << no_cut;
}

TEST(InputTruncation, RowDataThatVanishedDrawsNothing)
{
    GTEST_SKIP() << no_cut;
}

TEST(InputTruncation, ConversionEndsWithTheReadErrorOrConvertsTheFileAsItWas)
{
    GTEST_SKIP() << no_cut;
}

TEST(InputTruncationDeathTest, ASigbusOutsideTheInputStillEndsTheProcess)
{
    GTEST_SKIP() << "SIGBUS is POSIX's; Windows has no guard to tell its faults from others";
}

TEST(InputTruncation, AMappedInputCannotBeCut)
{
    std::string content;
    for (int i = 0; content.size() < 40000; ++i)
        content += test::esc("* p " + std::to_string(i % 1000) + " X");
    test::TempFile file(content);
    {
        InputStream in;
        ASSERT_TRUE(in.open_file(file.name().c_str()));
        ASSERT_TRUE(in.mapped());
        std::error_code cut;
        std::filesystem::resize_file(file.name(), 100, cut);
        EXPECT_TRUE(cut) << "cut while mapped";
        // Every byte is still there to read.
        std::string read;
        for (int byte = in.get(); byte != InputStream::end_of_file; byte = in.get())
            read += static_cast<char>(byte);
        EXPECT_EQ(read, content);
        EXPECT_FALSE(in.error());
    }
    std::error_code cut;
    std::filesystem::resize_file(file.name(), 100, cut);
    EXPECT_FALSE(cut) << "once the input is closed the file is free again: " << cut.message();
}

} // namespace
} // namespace dotweave

#else

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver.hpp"
#include "pcl_token.hpp"
#include "raster_detail.hpp"
#include "sigbus_probe.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using test::esc;
using test::TempFile;

// Many complete sequences, none of which does anything harmful.
std::string positioning(std::size_t size)
{
    std::string out;
    for (int i = 0; out.size() < size; ++i)
        out += esc("* p " + std::to_string(i % 1000) + " X");
    return out;
}

TEST(InputTruncation, TokensAfterTheCutAreInvalidNeverTheEnd)
{
    SKIP_UNLESS_SIGBUS_REPORTS_FAULT_ADDRESS();
    const std::string content = positioning(40000);
    const long page = ::sysconf(_SC_PAGESIZE);
    // Cut on a page boundary (the next page faults), inside a page (its
    // tail reads as 0 bytes, then the next page faults), inside the last
    // page (no fault at all: the end of the mapping finds the short file),
    // and to nothing.
    const off_t cuts[] = {static_cast<off_t>(2 * page), static_cast<off_t>(2 * page + 123),
                          static_cast<off_t>(content.size() - 5), 0};
    for (off_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TempFile file(content);
        InputStream in;
        ASSERT_TRUE(in.open_file(file.name().c_str()));
        ASSERT_TRUE(in.mapped());

        // The reference: the tokens of the whole file, with their offsets.
        InputStream whole;
        whole.open_memory(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
        pcl_token expected;
        token_reset(expected);

        pcl_token token;
        token_reset(token);
        const std::int64_t read_before_cut = cut / 2;
        while (in.tell() < read_before_cut) {
            ASSERT_EQ(next_token(in, token), next_token(whole, expected));
            ASSERT_STREQ(token.value, expected.value);
        }
        file.truncate(cut);

        // What was not cut off still reads as before; then the error.
        int kind = TOK_PARAM;
        std::size_t calls = 0;
        while (kind != TOK_INVALID && kind != TOK_EOF && calls++ < content.size()) {
            const bool before_cut = in.tell() + 16 < cut;
            kind = next_token(in, token);
            if (before_cut) {
                ASSERT_EQ(kind, next_token(whole, expected));
                ASSERT_STREQ(token.value, expected.value);
            }
        }
        EXPECT_EQ(kind, TOK_INVALID);
        EXPECT_TRUE(in.error());
        // And it stays so, also after a seek to the start (the next pass).
        in.seek(0);
        EXPECT_EQ(next_token(in, token), TOK_INVALID);
    }
}

TEST(InputTruncation, RowDataThatVanishedDrawsNothing)
{
    SKIP_UNLESS_SIGBUS_REPORTS_FAULT_ADDRESS();
    const std::string header = esc("* b 20000 W");
    const std::string content = header + std::string(20000, '\xff');
    TempFile file(content);
    InputStream in;
    ASSERT_TRUE(in.open_file(file.name().c_str()));
    ASSERT_TRUE(in.mapped());
    in.seek(static_cast<std::int64_t>(header.size()));
    file.truncate(static_cast<off_t>(header.size()));

    std::vector<std::uint8_t> row(20000);
    detail::draw_row(in, 0, 20000, row.data(), 160000, 0, 1);
    EXPECT_EQ(row, std::vector<std::uint8_t>(20000, 0));
    EXPECT_TRUE(in.error());
    EXPECT_EQ(in.tell(), static_cast<std::int64_t>(content.size()));
}

// A console that calls a hook with everything written to it so far, after
// every write: the test acts on the file at a known point of the run.
class HookedConsole {
public:
    explicit HookedConsole(std::function<void(const std::string&)> hook) : hook_(std::move(hook))
    {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
            auto* console = static_cast<HookedConsole*>(self);
            console->text_.append(data, size);
            console->hook_(console->text_);
            return static_cast<ssize_t>(size);
        };
        file_ = ::fopencookie(this, "w", io);
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    HookedConsole(const HookedConsole&) = delete;
    HookedConsole& operator=(const HookedConsole&) = delete;
    ~HookedConsole() { std::fclose(file_); }

    std::FILE* file() const { return file_; }
    const std::string& text() const { return text_; }

private:
    std::function<void(const std::string&)> hook_;
    std::string text_;
    std::FILE* file_ = nullptr;
};

struct RunResult {
    int status = -1;
    std::string console;
    test::Bytes output;
};

// Converts file (without -q, so that the pass lines and notes show),
// calling act once, the first time the console text contains trigger.
RunResult convert_file(const TempFile& file, const std::string& trigger, const std::function<void()>& act)
{
    bool done = false;
    HookedConsole console([&](const std::string& text) {
        if (!done && !trigger.empty() && text.find(trigger) != std::string::npos) {
            done = true;
            act();
        }
    });
    Converter conv;
    conv.options = test::msp1(false);
    conv.options.in_name = file.name();
    conv.options.out_name = file.name() + ".msp";
    conv.console = console.file();
    RunResult run;
    try {
        open_files(conv);
        EXPECT_TRUE(conv.in.mapped());
        convert(conv);
        close_files(conv);
        run.status = 0;
    } catch (const Stop& stop) {
        abandon_files(conv);
        run.status = stop.status();
    }
    run.console = console.text();
    if (std::FILE* f = std::fopen(conv.options.out_name.c_str(), "rb")) {
        run.output = test::read_stream(f);
        std::fclose(f);
    }
    std::remove(conv.options.out_name.c_str());
    return run;
}

// A page of 300 rows of 600 bytes, 20 rows a band (a tall narrow image at
// dot_scale 1 would fit one band, so the rows are drawn at 75 dpi: each
// takes 4 output rows of 4800 dots), with an ignored sequence in the middle
// whose note marks the middle of pass 1.
std::string many_passes()
{
    std::string pcl = esc("* t 75 R") + esc("* r 0 A");
    for (int r = 0; r < 300; ++r) {
        if (r == 150)
            pcl += esc("& k 2 G");
        pcl += test::raster(std::string(600, static_cast<char>(0x80 | r)));
    }
    return pcl + esc("* r B") + "\f";
}

TEST(InputTruncation, ConversionEndsWithTheReadErrorOrConvertsTheFileAsItWas)
{
    SKIP_UNLESS_SIGBUS_REPORTS_FAULT_ADDRESS();
    const std::string pcl = many_passes();
    const std::string fatal = "\n*** Invalid PCL file (EOF)\n";
    const std::size_t middle = pcl.find(esc("& k 2 G")) + esc("& k 2 G").size();
    TempFile reference_file(pcl);
    const RunResult reference = convert_file(reference_file, "", [] {});
    ASSERT_EQ(reference.status, 0) << reference.console;
    ASSERT_NE(reference.console.find("Pass 6"), std::string::npos); // several drawing passes

    struct Case {
        const char* name;
        const char* trigger;                          // console text that starts the act
        std::function<void(const TempFile&)> act;
        bool fails;                                   // else: the undisturbed result
    } cases[] = {
        {"cut in the middle of pass 1", "ignored", [&](const TempFile& f) { f.truncate(static_cast<off_t>(middle)); }, true},
        {"cut to nothing in pass 1", "ignored", [](const TempFile& f) { f.truncate(0); }, true},
        {"cut before the first drawing pass", "Pass 3", [&](const TempFile& f) { f.truncate(static_cast<off_t>(middle)); }, true},
        {"cut to nothing before a drawing pass", "Pass 5", [](const TempFile& f) { f.truncate(0); }, true},
        // Only the form feed goes: no page faults, the short file is found
        // at the end of the mapping.
        {"last byte cut before a drawing pass", "Pass 4", [&](const TempFile& f) { f.truncate(static_cast<off_t>(pcl.size() - 1)); }, true},
        {"removed before a drawing pass", "Pass 4", [](const TempFile& f) { std::remove(f.name().c_str()); }, false},
        {"grown before a drawing pass", "Pass 4", [](const TempFile& f) { f.append(test::raster("\xff\xff")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(pcl);
        const RunResult run = convert_file(file, c.trigger, [&] { c.act(file); });
        if (c.fails) {
            EXPECT_EQ(run.status, 2);
            ASSERT_GE(run.console.size(), fatal.size());
            EXPECT_EQ(run.console.substr(run.console.size() - fatal.size()), fatal);
        } else {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.console, reference.console);
            EXPECT_EQ(run.output, reference.output);
        }
    }
}

TEST(InputTruncationDeathTest, ASigbusOutsideTheInputStillEndsTheProcess)
{
    // The guard is installed by a mapped input; a fault in some other
    // mapping is not its business and must not be swallowed.
    TempFile input(positioning(10000));
    InputStream in;
    ASSERT_TRUE(in.open_file(input.name().c_str()));
    ASSERT_TRUE(in.mapped());
    TempFile other(std::string(10000, 'x'));
    EXPECT_EXIT(
        {
            const int fd = ::open(other.name().c_str(), O_RDONLY);
            void* map = ::mmap(nullptr, 10000, PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED || ::ftruncate(::open(other.name().c_str(), O_RDWR), 0) != 0)
                std::_Exit(3);
            volatile const char* p = static_cast<const char*>(map);
            const char c = p[5000];
            std::_Exit(c == 0 ? 0 : 4);
        },
        // Killed by the signal, or by a sanitizer's report; never a normal
        // exit (0: the fault was swallowed; 3, 4: the set-up went wrong).
        [](int status) { return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 1); },
        "");
}

} // namespace
} // namespace dotweave

#endif
