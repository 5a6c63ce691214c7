// Inputs beyond 2 GiB.  A 32-bit system opens them only with 64-bit file
// offsets, and reads them through the buffer: differences of pointers
// cannot span them there, even when the address space has room for the
// mapping.  Either way they convert like any other file.  The files are
// sparse: the gaps cost no disk space.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "driver.hpp"
#include "input_stream.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using test::esc;

// A few rows in every compression mode, placed with a real decipoint move.
std::string graphics()
{
    std::string pcl = esc("* t 150 R") + esc("& a 360.5 H") + esc("* p 40 Y") + esc("* r 1 A");
    pcl += test::raster("\xf0\x0f\xaa\x55");
    pcl += esc("* b 1 M") + test::raster(test::bytes({3, 0xcc, 0, 0x33}));
    pcl += esc("* b 2 M") + test::raster(test::bytes({2, 0x81, 0x42, 0x24, 0xfd, 0x99}));
    return pcl + esc("* r B") + "\f";
}

// Font data of 2^31 - 1 bytes (a gap), then the graphics; the file grows to
// size with a gap behind the form feed.
constexpr std::int32_t font_bytes = INT32_MAX;
const std::string font_header = esc("( s " + std::to_string(font_bytes) + " W");

class LargeInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::int64_t graphics_at = static_cast<std::int64_t>(font_header.size()) + font_bytes;
        const std::uintmax_t size = std::uintmax_t{5} << 29; // 2.5 GiB
        const std::string pcl = graphics();
        std::fstream file(big.name(), std::ios::in | std::ios::out | std::ios::binary);
        file.write(font_header.data(), static_cast<std::streamsize>(font_header.size()));
        file.seekp(graphics_at);
        file.write(pcl.data(), static_cast<std::streamsize>(pcl.size()));
        file.close();
        std::error_code grown;
        std::filesystem::resize_file(big.name(), size, grown);
        ASSERT_TRUE(file && !grown) << "cannot make the sparse file " << big.name();
    }

    // dotweave -q <format> input output, its status and its output file.
    static std::pair<int, std::string> convert(const std::string& format, const std::string& input)
    {
        const test::TempFile name;
        const std::string out = name.name() + ".img";
        test::Console console;
        test::Args args({"-q", format, input, out});
        const int status = run_dotweave(args.argc(), args.argv(), console.file());
        const std::string bytes = scratch::read_file(out);
        std::remove(out.c_str());
        EXPECT_EQ(console.text(), "");
        return {status, bytes};
    }

    test::TempFile big;
};

TEST_F(LargeInput, ConvertsLikeItsGraphicsAlone)
{
    const test::TempFile small(graphics());
    for (const std::string format : {"-o1", "-o2", "-op"}) {
        SCOPED_TRACE(format);
        const auto expected = convert(format, small.name());
        ASSERT_EQ(expected.first, 0);
        ASSERT_GT(expected.second.size(), 32u);
        EXPECT_EQ(convert(format, big.name()), expected);
    }
}

TEST_F(LargeInput, ReadsBeyondTwoGiB)
{
    const std::int64_t size = std::int64_t{5} << 29;
    const std::int64_t graphics_at = static_cast<std::int64_t>(font_header.size()) + font_bytes;
    const std::string pcl = graphics();
    for (const auto reading : {InputStream::Reading::mapped, InputStream::Reading::buffered}) {
        SCOPED_TRACE(reading == InputStream::Reading::mapped ? "mapped where possible" : "buffered");
        InputStream in;
        ASSERT_TRUE(in.open_file(big.name().c_str(), reading));
        // Mapped only where differences of pointers span the file: not on
        // a 32-bit system, even when it finds room for the mapping.
        const bool spans = std::numeric_limits<std::ptrdiff_t>::max() >= size;
        EXPECT_EQ(in.mapped(), reading == InputStream::Reading::mapped && spans);

        ASSERT_TRUE(in.seek(graphics_at));
        std::string read;
        for (std::size_t i = 0; i < pcl.size(); ++i)
            read += static_cast<char>(in.get());
        EXPECT_EQ(read, pcl);
        EXPECT_EQ(in.tell(), graphics_at + static_cast<std::int64_t>(pcl.size()));

        // The gap behind reads as 0 bytes up to the end of the file.
        in.seek(size - 2);
        EXPECT_EQ(in.get(), 0);
        EXPECT_EQ(in.get(), 0);
        EXPECT_FALSE(in.eof());
        EXPECT_EQ(in.get(), InputStream::end_of_file);
        EXPECT_TRUE(in.eof());
        EXPECT_FALSE(in.error());
        EXPECT_EQ(in.tell(), size);
    }
}

} // namespace
} // namespace dotweave
