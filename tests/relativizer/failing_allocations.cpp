// Every allocation of a whole inlayer run made to fail in turn: whichever it
// is, the run ends with status 2 and the file library's report of memory
// that cannot be had, the file keeps its length, and a second run gives the
// clean bytes.  A program of its own, since it replaces operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "../conlib/capture.hpp"
#include "../filelib/temp_dir.hpp"
#include "program.hpp"
#include "stop.hpp"
#include "warnings.hpp"

namespace {

// -1: no allocation fails; n >= 0: the allocation after n more fails.
long allocations_until_failure = -1;
// Counts the allocations while counting is on.
bool counting = false;
long allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    if (allocations_until_failure >= 0 && allocations_until_failure-- == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}

// Every other form goes through the one above, and every release to free:
// so that no allocation escapes the count, and no memory is given back to
// another allocator than its own (which AddressSanitizer would report).
void* operator new[](std::size_t size) { return operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return operator new(size, std::nothrow);
}

namespace {
// Out of line: the compiler would otherwise see memory from operator new
// handed to free() and warn about a mismatch that is none here.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
} // namespace

void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

struct Outcome {
    int status = -1;
    std::string text;
    long allocations = 0;
};

// Runs inlayer on its command line as main does; with fail_at >= 0 the
// allocation of that number (0-based, counted from the start of the run)
// fails.
Outcome run(const std::vector<std::string>& words, long fail_at = -1)
{
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    Capture cap;
    Outcome out;
    allocations = 0;
    counting = true;
    allocations_until_failure = fail_at;
    out.status = inlayer::run_command(cap.con, static_cast<int>(argv.size()), argv.data());
    counting = false;
    allocations_until_failure = -1;
    inlayer::release_memory_reserve();
    out.allocations = allocations;
    out.text = cap.text();
    return out;
}

// text as a regular expression that matches just it (a Windows path holds
// backslashes).
std::string regex_text(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string page(std::size_t size)
{
    const std::string head = "\x1b" "E\x1b&l0O\x1b*t300R\x1b*p300X\x1b*r0A";
    const std::string tail = "\x1b*rB\f\x1b" "E";
    return head + std::string(size - head.size() - tail.size(), 'r') + tail;
}

} // namespace

TEST(OutOfMemory, AnyAllocationThatFailsEndsWithTheMemoryReport)
{
    const std::string& banner = BANNER;
    // Smaller than the buffer, and larger, so that the head is written
    // back before the tail is read.
    for (const std::size_t size : {300u, 100000u}) {
        TempDir dir;
        const std::string content = page(size);
        const std::string path = dir.write("a.pcl", content);
        const std::vector<std::string> words{"inlayer", path, "-X", "-P"};
        const Outcome clean = run(words);
        ASSERT_EQ(clean.status, 0) << clean.text;
        const std::string prepared = TempDir::read(path);
        ASSERT_GT(clean.allocations, 3) << "the run allocates: the counting works";

        // FILE_ASSIGN reports its own buffer; memory that runs out anywhere
        // else is a fatal error of its own, with the file's name once known.
        const std::string no_memory = "Zu wenig Speicherplatz verfügbar \\( *[0-9]+ Bytes\\)\\.\n";
        const std::regex report("Fehler bei Ausführung der Prozedur: FILE_ASSIGN\nDatei: " + regex_text(path) + "\n" +
                                no_memory + "|Fehler!!\n(Datei: " + regex_text(path) + "\n)?" + no_memory +
                                "Programm-Abbruch!\n");
        bool saw_buffer_report = false;
        bool saw_stop = false;
        for (long n = 0; n < clean.allocations; ++n) {
            dir.write("a.pcl", content);
            const Outcome failed = run(words, n);
            EXPECT_EQ(failed.status, inlayer::EXIT_FATAL) << size << " allocation " << n;
            ASSERT_EQ(failed.text.compare(0, banner.size(), banner), 0) << failed.text;
            EXPECT_TRUE(std::regex_match(failed.text.substr(banner.size()), report))
                << size << " allocation " << n << ":\n" << failed.text;
            saw_buffer_report |= failed.text.find("FILE_ASSIGN") != std::string::npos;
            saw_stop |= failed.text.find("Fehler!!") != std::string::npos;
            EXPECT_EQ(failed.text.find("Warnung!!"), std::string::npos) << "the page needs no warning";
            EXPECT_EQ(TempDir::read(path).size(), size);
            ASSERT_EQ(run(words).status, 0);
            EXPECT_EQ(TempDir::read(path), prepared) << "a second run repairs, after allocation " << n;
        }
        EXPECT_TRUE(saw_buffer_report) << "the file buffer is one of the allocations";
        EXPECT_TRUE(saw_stop) << "and not the only one";
    }
}
