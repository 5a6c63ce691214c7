// InputStream::discard must leave the stream exactly as n single reads do.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "input_stream.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

// A snapshot of a stream: position, end flag and the byte that would be read next; the defaulted
// == compares all three.
struct State {
    std::int64_t tell;
    bool eof;
    int next;
    bool operator==(const State&) const = default;
};

// tell and eof are read before get, because get moves the position and may set the end flag.
State after(InputStream& in)
{
    State s{in.tell(), in.eof(), 0};
    s.next = in.get();
    return s;
}

// Positions the stream, optionally pushes back a byte, then applies op.
template <typename Op>
State run(InputStream& in, std::int64_t start, bool push, Op op)
{
    // seek is expected to bring the stream to the same start before each run, so the reference run
    // and the discard run begin alike.
    in.seek(start);
    // With push, a byte is read and pushed back, so discard must use up a pending pushed-back byte
    // just as get does; at or past the end get returns a negative value and nothing is pushed.
    if (push) {
        int b = in.get();
        if (b >= 0)
            in.unget(static_cast<std::uint8_t>(b));
    }
    op();
    return after(in);
}

// The starts include the last byte, the end and past the end; the counts lie around 16384, the
// whole size and one more, and 2^31, which exceeds a 32-bit int.
void compare(InputStream& in, std::int64_t size)
{
    const std::int64_t starts[] = {0, 1, size / 2, size - 1, size, size + 3};
    const std::int64_t counts[] = {1, 2, 255, 16383, 16384, 16385, size, size + 1, 1LL << 31};
    for (std::int64_t start : starts) {
        for (std::int64_t n : counts) {
            for (bool push : {false, true}) {
                SCOPED_TRACE("start " + std::to_string(start) + " n " + std::to_string(n) +
                             (push ? " pushed" : ""));
                // Reads at the end change nothing: the reference stops
                // a little past it.
                const std::int64_t reads = std::min(n, std::max<std::int64_t>(size - start, 0) + 2);
                State reference = run(in, start, push, [&] {
                    for (std::int64_t k = 0; k < reads; ++k)
                        in.get();
                });
                // Same start and push as the reference, with one discard instead of single reads;
                // the two snapshots must match.
                State fast = run(in, start, push, [&] { in.discard(n); });
                EXPECT_EQ(fast, reference);
            }
        }
    }
}

// Byte i is i * 7 + 3 wrapped to 8 bits, so neighbouring bytes differ and the next byte shows
// whether the position is off.
std::vector<std::uint8_t> sample(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return data;
}

TEST(InputStream, DiscardActsLikeSingleReadsInMemory)
{
    const auto data = sample(40000);
    InputStream in;
    in.open_memory(data.data(), data.size());
    compare(in, static_cast<std::int64_t>(data.size()));
}

TEST(InputStream, DiscardActsLikeSingleReadsOnAFile)
{
    const auto data = sample(40000);
    const test::TempFile file(std::string(data.begin(), data.end()));
    // A 40000-byte file is read both ways, and mapped() must report the mode that was asked for.
    for (auto reading : {InputStream::Reading::mapped, InputStream::Reading::buffered}) {
        SCOPED_TRACE(reading == InputStream::Reading::mapped ? "mapped" : "buffered");
        InputStream in;
        ASSERT_TRUE(in.open_file(file.name().c_str(), reading));
        EXPECT_EQ(in.mapped(), reading == InputStream::Reading::mapped);
        compare(in, static_cast<std::int64_t>(data.size()));
        in.close();
    }
}

// Neither file is mapped: an empty one ends at once, and one whose size shows as 0 must still be
// read.
TEST(InputStream, FilesThatCannotBeMappedAreRead)
{
    // An empty file, and a file whose size shows as 0 but that holds data.
    InputStream in;
    {
        const test::TempFile empty;
        ASSERT_TRUE(in.open_file(empty.name().c_str()));
        EXPECT_FALSE(in.mapped());
        EXPECT_EQ(in.get(), InputStream::end_of_file);
        EXPECT_TRUE(in.eof());
    }

#if defined(_WIN32)
    GTEST_SKIP() << "no file on Windows shows the size 0 while it holds data (the files under /proc are Linux's)";
#else
    // Such a file: /proc/self/cmdline, unless the system emulates it.
    struct stat st {};
    // The test only goes on where the opened file really shows size 0.
    const int fd = ::open("/proc/self/cmdline", O_RDONLY);
    const bool shows_zero = fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size == 0;
    if (fd >= 0)
        ::close(fd);
    if (!shows_zero)
        GTEST_SKIP() << "/proc/self/cmdline, opened, shows a size of " << st.st_size
                     << " here (qemu-user emulates it with a regular file): no file at hand shows the size 0 "
                        "while it holds data";
    ASSERT_TRUE(in.open_file("/proc/self/cmdline"));
    EXPECT_FALSE(in.mapped());
    // Bytes come back although the size shows 0, with no error flag set.
    EXPECT_NE(in.get(), InputStream::end_of_file);
    EXPECT_FALSE(in.error());
#endif
}

// A zero or negative count leaves both the position and the end flag as they were.
TEST(InputStream, DiscardOfNothingChangesNothing)
{
    const auto data = sample(10);
    InputStream in;
    in.open_memory(data.data(), data.size());
    in.seek(4);
    in.discard(0);
    in.discard(-5);
    EXPECT_EQ(in.tell(), 4);
    EXPECT_FALSE(in.eof());
}

} // namespace
} // namespace dotweave
