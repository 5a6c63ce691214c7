// Raster rows: the three modes and the others, dot_scale, offsets, the
// extent, data missing at the end of the input, and the equivalence of the
// drawing loop's shortcuts with the plain per-byte algorithm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "interpreter.hpp"
#include "raster_detail.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using namespace detail;

using test::bytes;
using test::esc;
using test::raster;

// A page with these rows at 300 dpi (unless head says otherwise), started
// at x 0, converted; the picture of the image.
std::vector<std::string> draw(const std::string& body, const std::string& head = "")
{
    const std::string pcl = esc("E") + head + esc("* r 0 A") + body + esc("* r B") + "\f";
    test::Result r = test::convert_memory(pcl);
    EXPECT_EQ(r.status, 0) << r.console;
    return r.image.picture();
}

using Picture = std::vector<std::string>;

TEST(Raster, Mode0)
{
    EXPECT_EQ(draw(raster(bytes({0xA5, 0x0F}))), (Picture{"#.#..#.#....####.", "................."}));
}

TEST(Raster, Mode1)
{
    EXPECT_EQ(draw(esc("* b 1 M") + raster(bytes({2, 0xC1, 0, 0x18}))),
              (Picture{"##.....###.....###.....#...##....", "................................."}));
    // A last repeat byte without its data byte widens the image by its
    // 2 bytes but draws nothing.
    Picture odd = draw(esc("* b 1 M") + raster(bytes({0, 0xFF, 1})));
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0], "########" + std::string(17, '.'));
}

TEST(Raster, Mode2)
{
    // Literal run of 3, a run of 3 copies, a control byte 128 that means
    // nothing, then one literal byte.
    EXPECT_EQ(draw(esc("* b 2 M") + raster(bytes({0x02, 0xAA, 0x55, 0xFF, 0xFE, 0x81, 0x80, 0x00, 0xF0}))),
              (Picture{"#.#.#.#..#.#.#.#########" "#......##......##......#" "####.....",
                       std::string(57, '.')}));
    // A run control as the last byte, and literals announced beyond the data.
    EXPECT_EQ(draw(esc("* b 2 M") + raster(bytes({0x00, 0xFF, 0xFF})) + raster(bytes({0x05, 0x0F}))),
              (Picture{"########.", "....####.", "........."}));
}

TEST(Raster, OtherModesDrawNothingButKeepTheirWidth)
{
    EXPECT_EQ(draw(esc("* b 3 M") + raster(bytes({0xFF, 0xFF})) + esc("* b 0 M") + raster(bytes({0x80}))),
              (Picture{std::string(17, '.'), "#" + std::string(16, '.'), std::string(17, '.')}));
    EXPECT_EQ(draw(esc("* b -1 M") + raster(bytes({0xFF}))), (Picture{".........", "........."}));
}

TEST(Raster, EmptyRows)
{
    // An empty row moves the cursor; empty rows at the end make the image
    // taller; an empty row alone reaches back one dot.
    EXPECT_EQ(draw(esc("* b 0 W") + raster(bytes({0x80})) + esc("* b 0 W") + esc("* b -5 W")),
              (Picture{".........", "#........", ".........", ".........", "........."}));
    EXPECT_EQ(draw(esc("* b 0 W")), (Picture{".", "."}));
}

TEST(Raster, DotScale)
{
    // 150 dpi: every pixel is 2 x 2 dots and the cursor moves 2 dots a row.
    EXPECT_EQ(draw(raster(bytes({0x90})) + raster(bytes({0x01})), esc("* t 150 R")),
              (Picture{"##....##.........", "##....##.........", "..............##.",
                       "..............##.", "................."}));
    // 75 dpi: 4 x 4.
    Picture p75 = draw(raster(bytes({0x80})), esc("* t 75 R"));
    ASSERT_EQ(p75.size(), 5u);
    for (int y = 0; y < 4; ++y)
        EXPECT_EQ(p75[y], "####" + std::string(29, '.'));
    // Above 300 dpi nothing is drawn and the cursor stays: the next row at
    // 300 dpi lands on the same line.
    EXPECT_EQ(draw(raster(bytes({0xFF})) + esc("* t 300 R") + raster(bytes({0x80})), esc("* t 600 R")),
              (Picture{"#........", "........."}));
    // Such a row alone reaches back one dot either way: a 1 x 1 image.
    EXPECT_EQ(draw(raster(bytes({0xFF})), esc("* t 600 R")), (Picture{"."}));
    // A negative scale draws nothing and moves the cursor up.
    EXPECT_EQ(draw(raster(bytes({0xFF})) + esc("* t 300 R") + raster(bytes({0x80})), esc("* t -150 R")),
              (Picture{"#........", "........."}));
}

TEST(Raster, Offsets)
{
    // ESC * b 3 X shifts the next row only; ESC * r 1 A starts rows at the
    // cursor; two rows on the same line combine.
    EXPECT_EQ(draw(esc("* b 3 X") + raster(bytes({0xFF})) + raster(bytes({0x81}))),
              (Picture{"...########.", "#......#....", "............"}));
    const std::string pcl = esc("* r 0 A") + raster(bytes({0x80})) + esc("* p 10 X") + esc("* r 1 A") +
                            esc("* p 0 Y") + raster(bytes({0x01})) + esc("* r B");
    test::Result r = test::convert_memory(pcl);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.image.picture(), (Picture{"#................#.", "..................."}));
}

TEST(Raster, ExtentFromPassOne)
{
    const std::string pcl = esc("* t 150 R") + esc("* p 20 X") + esc("* p 30 Y") + esc("* r 1 A") +
                            raster(bytes({1, 2})) + esc("* b 5 X") + esc("* b 0 W");
    const test::Pass1 p(pcl, true);
    ASSERT_EQ(p.status, 0);
    const Converter& conv = p.conv;
    EXPECT_EQ(conv.extent.min_x, 4800);
    EXPECT_EQ(conv.extent.min_y, 7200);
    EXPECT_EQ(conv.extent.max_x, 4800 + 2 * 2 * 1920 - 240);
    EXPECT_EQ(conv.extent.max_y, 7200 + 480 + 240); // the empty row, at 150 dpi
    EXPECT_EQ(conv.interp.cur_y, 7200 + 2 * 480);
    EXPECT_EQ(conv.interp.raster_xoff, 0);
}

TEST(Raster, MissingDataReadsAsSetBits)
{
    // The file ends inside the row: the missing bytes read as 255.
    const std::string head = esc("* r 0 A");
    struct {
        const char* name;
        std::string pcl;
        std::string first_row;
    } cases[] = {
        {"mode 0", head + esc("* b 3 W") + bytes({0x00}), "........################."},
        {"mode 1", head + esc("* b 1 M") + esc("* b 4 W") + bytes({0x00, 0x0F}),
         "....####" + std::string(256 * 8, '#') + "."},
        {"mode 1, ends after a repeat byte", head + esc("* b 1 M") + esc("* b 3 W") + bytes({0x01}),
         std::string(2 * 8, '#') + std::string(256 * 8, '.') + "."},
        {"mode 2", head + esc("* b 2 M") + esc("* b 6 W") + bytes({0x01, 0x0F}),
         "....####" + std::string(8 + 2 * 8, '#') + "."},
        {"no data at all", head + esc("* b 2 W"), std::string(16, '#') + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Result r = test::convert_memory(c.pcl);
        ASSERT_EQ(r.status, 0) << r.console;
        ASSERT_EQ(r.image.height, 2);
        EXPECT_EQ(r.image.picture()[0], c.first_row);
    }
}

TEST(Raster, CountsAbove32767AreDrawnInFull)
{
    // Mode 2 control bytes 128 decode to nothing, so a long row can still
    // be narrow: 40000 bytes, the last two a literal byte.
    std::string data(39998, '\x80');
    data += bytes({0x00, 0xC3});
    test::Result r = test::convert_memory(esc("* r 0 A") + esc("* b 2 M") + raster(data) + raster(bytes({0x00, 0x81})) +
                                          esc("* r B"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.image.picture(), (Picture{"##....##.", "#......#.", "........."}));
}

TEST(Raster, WrappedExtentDrawsNothingOutside)
{
    // The two rows lie 2^32 - 240 units apart: the wrapped extent makes a
    // one-row image that only the second row falls into.
    const std::string pcl = esc("* r 0 A") + esc("* p 8947848 Y") + raster(bytes({0xFF})) + esc("* p +1 Y") +
                            raster(bytes({0x81})) + esc("* r B");
    test::Result r = test::convert_memory(pcl);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.image.height, 1);
    EXPECT_EQ(r.image.picture()[0], "#......#.");

    // Same across: the second row starts 2^31 - 128 units right of the
    // first and its end wraps to the far left, so that the extent is the
    // first row's alone and the second lies wholly right of the image.
    const std::string across = esc("* r 1 A") + raster(bytes({0xF0})) + esc("* p 8947848 X") + esc("* r 1 A") +
                               esc("* p 0 Y") + raster(bytes({0xFF})) + esc("* r B");
    test::Result a = test::convert_memory(across);
    ASSERT_EQ(a.status, 0) << a.console;
    EXPECT_EQ(a.image.picture(), (Picture{"####.....", "........."}));
}

TEST(Raster, PlotByteAndRun)
{
    std::uint8_t row[3] = {};
    plot_byte(row, 20, 3, 0xA1, 1);
    EXPECT_EQ(row[0], 0x14);
    EXPECT_EQ(row[1], 0x20);
    plot_byte(row, 20, 14, 0xFF, 2); // clipped at the width
    EXPECT_EQ(row[1], 0x23);
    EXPECT_EQ(row[2], 0xF0);
    std::uint8_t left[2] = {};
    plot_byte(left, 16, -5, 0xFF, 1); // clipped at column 0
    EXPECT_EQ(left[0], 0xE0);
    plot_byte(left, 16, -9, 0xFF, 1);
    plot_byte(left, 16, 16, 0xFF, 1);
    EXPECT_EQ(left[0], 0xE0);
    EXPECT_EQ(left[1], 0x00);

    std::uint8_t run[4] = {};
    plot_run(run, 27, -3, 6);
    plot_run(run, 27, 20, 1000);
    EXPECT_EQ(run[0], 0xE0);
    EXPECT_EQ(run[2], 0x0F);
    EXPECT_EQ(run[3], 0xE0);
    plot_run(run, 27, 27, ~0ull);
    plot_run(run, 27, -1000, 1000);
    EXPECT_EQ(run[3], 0xE0);
    EXPECT_EQ(run[1], 0x00);
}

// ---- the plain per-byte algorithm, as the reference for the shortcuts ----

std::uint8_t read_or_255(InputStream& in)
{
    int b = in.get();
    return b < 0 ? 0xFF : static_cast<std::uint8_t>(b);
}

void reference_draw(InputStream& in, int mode, std::uint32_t count, std::uint8_t* row, std::int32_t width,
                    std::int64_t col, int dot_scale)
{
    std::uint32_t n = count, literals = mode == 0 ? count : 0, repeat = 0;
    std::int64_t c = col;
    while (n != 0) {
        --n;
        const std::uint8_t b = read_or_255(in);
        if (literals == 0 && repeat == 0) {
            if (mode == 1)
                repeat = b + 1u;
            else if (mode == 2 && b <= 127)
                literals = b + 1u;
            else if (mode == 2 && b >= 129)
                repeat = 257u - b;
            continue;
        }
        if (literals != 0) {
            --literals;
            repeat = 1;
        }
        for (; repeat != 0; --repeat) {
            for (int bit = 7; bit >= 0; --bit) {
                for (int k = 0; k < dot_scale; ++k, ++c) {
                    if (((b >> bit) & 1) && c >= 0 && c < width)
                        row[c >> 3] |= static_cast<std::uint8_t>(0x80 >> (c & 7));
                }
            }
        }
    }
}

std::uint64_t reference_measure(InputStream& in, int mode, std::uint32_t count)
{
    std::uint64_t d = 0;
    std::uint32_t literals = 0, repeat = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t b = read_or_255(in);
        if (mode == 1) {
            if (i % 2 == 0)
                d += b + 1u;
        } else if (literals == 0 && repeat == 0) {
            if (b <= 127)
                literals = b + 1u;
            else if (b >= 129)
                repeat = 257u - b;
        } else if (repeat != 0) {
            d += repeat;
            repeat = 0;
        } else {
            d += 1;
            --literals;
        }
    }
    return d;
}

struct StreamState {
    std::int64_t tell;
    bool eof;
    bool operator==(const StreamState&) const = default;
};

// Draws a row of count bytes from offset 2 of in, both by the reference
// into expected (the row before drawing on entry) and by draw_row into a
// copy of it: both must give the same dots and leave the stream alike.
// after receives the stream's state after the reference.
void draw_both_ways(InputStream& in, int mode, std::uint32_t count, std::int32_t width, std::int64_t col,
                    int scale, std::vector<std::uint8_t>& expected, StreamState& after)
{
    std::vector<std::uint8_t> actual = expected;
    in.seek(2);
    reference_draw(in, mode, count, expected.data(), width, col, scale);
    after = {in.tell(), in.eof()};
    in.seek(2);
    draw_row(in, static_cast<std::int16_t>(mode), count, actual.data(), width, col, scale);
    ASSERT_EQ(actual, expected);
    ASSERT_EQ((StreamState{in.tell(), in.eof()}), after);
}

TEST(Raster, ShortcutsMatchThePerByteAlgorithm)
{
    std::mt19937 random(12345);
    // Random bytes with plenty of the interesting values.
    auto make = [&](std::size_t size) {
        std::string data;
        const int special[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
        for (std::size_t i = 0; i < size; ++i)
            data += static_cast<char>(random() % 3 == 0 ? special[random() % 7] : random() % 256);
        return data;
    };
    const std::size_t sizes[] = {0, 1, 7, 40, 300};
    const std::int32_t widths[] = {1, 9, 300, 4000};
    const std::int64_t cols[] = {-5000, -17, 0, 3, 250, 4000};
    int compared = 0;
    for (std::size_t size : sizes) {
        // The file holds a prefix and the row's bytes; the counts end the
        // row inside or after them.
        const std::string file = "xx" + make(size);
        const std::uint32_t counts[] = {0, 1, static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size) + 1,
                                        static_cast<std::uint32_t>(size) + 9, 700};
        for (int mode : {0, 1, 2, 3}) {
            for (std::uint32_t count : counts) {
                InputStream in;
                in.open_memory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
                if (mode != 0 && mode != 3) {
                    in.seek(2);
                    const std::uint64_t expected = reference_measure(in, mode, count);
                    const StreamState after{in.tell(), in.eof()};
                    in.seek(2);
                    EXPECT_EQ(measure_row(in, static_cast<std::int16_t>(mode), count), expected);
                    EXPECT_EQ((StreamState{in.tell(), in.eof()}), after);
                }
                for (std::int32_t width : widths) {
                    for (std::int64_t col : cols) {
                        for (int scale : {1, 3}) {
                            SCOPED_TRACE("size " + std::to_string(size) + " mode " + std::to_string(mode) +
                                         " count " + std::to_string(count) + " width " + std::to_string(width) +
                                         " col " + std::to_string(col) + " scale " + std::to_string(scale));
                            std::vector<std::uint8_t> expected((static_cast<std::size_t>(width) + 7) / 8);
                            StreamState after{};
                            ASSERT_NO_FATAL_FAILURE(draw_both_ways(in, mode, count, width, col, scale, expected, after));
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 5 * 4 * 6 * 4 * 6 * 2); // sizes, modes, counts, widths, columns, scales
}

// ---- the byte-at-a-time plotting against the dot-by-dot reference ----

// Scales that occur: 300 / resolution for the usual resolutions, odd ones,
// and 300 (ESC * t 1 R).
const std::int32_t plot_scales[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 37, 300};

// A row of width dots with random dots already set (plotting only ORs), and
// two guard bytes after it that must stay untouched.
std::vector<std::uint8_t> background(std::mt19937& random, std::int32_t width)
{
    std::vector<std::uint8_t> row((static_cast<std::size_t>(width) + 7) / 8 + 2);
    for (std::size_t i = 0; i + 2 < row.size(); ++i)
        row[i] = static_cast<std::uint8_t>(random() & random()); // a quarter of the dots set
    const std::size_t used = static_cast<std::size_t>(width) % 8;
    if (used != 0) // padding bits beyond the width stay clear, as in a row buffer
        row[row.size() - 3] &= static_cast<std::uint8_t>(0xFF00u >> used);
    row[row.size() - 2] = 0xA5;
    row[row.size() - 1] = 0x5A;
    return row;
}

// Columns for a byte of `dots` dots in a row of `width` dots: every
// alignment (column mod 8) cut off at the left, inside the row, and cut off
// at the right, and wholly outside on both sides.
std::vector<std::int64_t> plot_columns(std::int32_t width, std::int64_t dots)
{
    std::vector<std::int64_t> cols;
    const std::int64_t bases[] = {-dots - 16, -dots + 3, -8, 0, width / 2, width - dots, width - dots / 2,
                                  width - 5, width + 8};
    for (std::int64_t base : bases) {
        for (std::int64_t a = 0; a < 8; ++a)
            cols.push_back(base - (base % 8 + 8) % 8 + a); // base rounded down to a multiple of 8, + a
    }
    return cols;
}

TEST(Raster, PlotByteMatchesDotByDot)
{
    std::mt19937 random(2024);
    int compared = 0;
    for (std::int32_t scale : plot_scales) {
        std::vector<int> values;
        for (int b = 0; b < 256; ++b) {
            if (scale <= 9 || b % 17 == 0 || b == 0xFF || b == 0x81 || b == 0x7E)
                values.push_back(b);
        }
        const std::int64_t dots = 8 * static_cast<std::int64_t>(scale);
        for (std::int32_t width : {1, 13, static_cast<std::int32_t>(dots) + 5, static_cast<std::int32_t>(3 * dots) + 3}) {
            for (std::int64_t col : plot_columns(width, dots)) {
                for (int b : values) {
                    const std::vector<std::uint8_t> start = background(random, width);
                    std::vector<std::uint8_t> fast = start, reference = start;
                    plot_byte(fast.data(), width, col, static_cast<std::uint8_t>(b), scale);
                    plot_byte_dots(reference.data(), width, col, static_cast<std::uint8_t>(b), scale);
                    ASSERT_EQ(fast, reference) << "byte " << b << " scale " << scale << " width " << width
                                               << " col " << col;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 100000);
}

TEST(Raster, PlotRunMatchesDotByDot)
{
    std::mt19937 random(77);
    for (std::int32_t width : {1, 8, 13, 64, 301}) {
        for (std::int64_t col : plot_columns(width, 24)) {
            for (std::uint64_t length : {0ull, 1ull, 2ull, 7ull, 8ull, 9ull, 15ull, 16ull, 17ull, 33ull, 299ull,
                                         1000ull, ~0ull}) {
                const std::vector<std::uint8_t> start = background(random, width);
                std::vector<std::uint8_t> fast = start, reference = start;
                plot_run(fast.data(), width, col, length);
                plot_run_dots(reference.data(), width, col, length);
                ASSERT_EQ(fast, reference) << "width " << width << " col " << col << " length " << length;
            }
        }
    }
}

TEST(Raster, DrawRowMatchesThePerDotAlgorithmAtEveryAlignmentAndScale)
{
    // Whole rows: random data rich in the bytes that take shortcuts (0x00
    // and 0xFF runs) and in control bytes, every mode, rows cut short by the
    // end of the input, clipped at both ends of the row.
    std::mt19937 random(99);
    test::TempFile buffered; // for streams that read through the buffer
    auto byte = [&] {
        const int special[] = {0x00, 0xFF, 0x00, 0xFF, 0x80, 0x7F, 0x81, 0x01, 0xFE};
        return static_cast<char>(random() % 2 == 0 ? special[random() % 9] : random() % 256);
    };
    int compared = 0;
    for (int mode : {0, 1, 2, 3}) {
        for (std::int32_t scale : plot_scales) {
            for (std::int64_t align = 0; align < 8; ++align) {
                for (int trial = 0; trial < 6; ++trial) {
                    const std::size_t size = random() % 60;
                    std::string data;
                    for (std::size_t i = 0; i < size; ++i)
                        data += byte();
                    // Trials 4 and 5: the input ends inside the row.
                    const std::uint32_t count = static_cast<std::uint32_t>(size) + (trial >= 4 ? 1 + random() % 20 : 0);
                    const std::string file = "xx" + data;
                    const std::int32_t width = 1 + static_cast<std::int32_t>(random() % (trial % 2 == 0 ? 3000 : 40000));
                    // Trials 0, 2, 4: start left of the row or inside; 1, 3, 5: near its right end.
                    const std::int64_t reach = static_cast<std::int64_t>(random() % (8 * scale * (size + 2)));
                    std::int64_t col = trial % 2 == 0 ? static_cast<std::int64_t>(random() % (width + 1)) - reach
                                                      : width - reach;
                    col = col - (col % 8 + 8) % 8 + align;
                    SCOPED_TRACE("mode " + std::to_string(mode) + " scale " + std::to_string(scale) + " col " +
                                 std::to_string(col) + " width " + std::to_string(width) + " count " +
                                 std::to_string(count) + " size " + std::to_string(size));

                    InputStream in;
                    in.open_memory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
                    const std::vector<std::uint8_t> start = background(random, width);
                    std::vector<std::uint8_t> expected = start;
                    StreamState after{};
                    ASSERT_NO_FATAL_FAILURE(draw_both_ways(in, mode, count, width, col, scale, expected, after));
                    ++compared;

                    // The same row read through the buffer, from just before
                    // the end of its first filling.
                    const std::int64_t at = static_cast<std::int64_t>(InputStream::buffer_size) - 1 - random() % 40;
                    buffered.rewrite(std::string(static_cast<std::size_t>(at), 'x') + data);
                    ASSERT_TRUE(in.open_file(buffered.name().c_str(), InputStream::Reading::buffered));
                    in.seek(0);
                    in.get(); // fills the buffer
                    in.seek(at);
                    std::vector<std::uint8_t> through_buffer = start;
                    draw_row(in, static_cast<std::int16_t>(mode), count, through_buffer.data(), width, col, scale);
                    ASSERT_EQ(through_buffer, expected);
                    ASSERT_EQ((StreamState{in.tell() - at + 2, in.eof()}), after);
                    if (mode == 1 || mode == 2) {
                        in.seek(at);
                        const std::uint64_t length = measure_row(in, static_cast<std::int16_t>(mode), count);
                        InputStream memory;
                        memory.open_memory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
                        memory.seek(2);
                        ASSERT_EQ(length, reference_measure(memory, mode, count));
                    }
                }
            }
        }
    }
    EXPECT_EQ(compared, 4 * 12 * 8 * 6);
}

// Random bytes for a row, rich in the control bytes and data bytes that
// every mode treats specially.
std::string row_bytes(std::mt19937& random, std::size_t size)
{
    const int special[] = {0x00, 0x01, 0x7E, 0x7F, 0x80, 0x81, 0xFE, 0xFF};
    std::string data;
    for (std::size_t i = 0; i < size; ++i)
        data += static_cast<char>(random() % 2 == 0 ? special[random() % 8] : random() % 256);
    return data;
}

TEST(Raster, EveryModeReadsMissingBytesAs255)
{
    // A row cut off by the end of the input is measured and drawn exactly
    // as the same row with the missing bytes present as 255, whatever the
    // mode, the point of the cut and the number of bytes missing.
    std::mt19937 random(4242);
    int compared = 0;
    for (int mode : {0, 1, 2, 3, -1}) {
        for (int trial = 0; trial < 60; ++trial) {
            const std::size_t present = random() % 50;
            const std::uint32_t count = static_cast<std::uint32_t>(present) + 1 +
                                        static_cast<std::uint32_t>(random() % (trial % 3 == 0 ? 5000 : 300));
            const std::string data = row_bytes(random, present);
            const std::string cut = "xx" + data;
            // The full row, and one more byte behind it that nothing reads.
            const std::string full = cut + std::string(count - present, '\xff') + "\x01";
            SCOPED_TRACE("mode " + std::to_string(mode) + " present " + std::to_string(present) + " count " +
                         std::to_string(count));
            InputStream cut_in, full_in;
            cut_in.open_memory(reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size());
            full_in.open_memory(reinterpret_cast<const std::uint8_t*>(full.data()), full.size());
            cut_in.seek(2);
            full_in.seek(2);
            ASSERT_EQ(measure_row(cut_in, static_cast<std::int16_t>(mode), count),
                      measure_row(full_in, static_cast<std::int16_t>(mode), count));
            for (int scale : {1, 2, 5}) {
                const std::int32_t width = 1 + static_cast<std::int32_t>(random() % 20000);
                const std::int64_t col = static_cast<std::int64_t>(random() % (width + 40)) - 20;
                std::vector<std::uint8_t> from_cut((static_cast<std::size_t>(width) + 7) / 8);
                std::vector<std::uint8_t> from_full = from_cut;
                cut_in.seek(2);
                full_in.seek(2);
                draw_row(cut_in, static_cast<std::int16_t>(mode), count, from_cut.data(), width, col, scale);
                draw_row(full_in, static_cast<std::int16_t>(mode), count, from_full.data(), width, col, scale);
                ASSERT_EQ(from_cut, from_full) << "scale " << scale << " width " << width << " col " << col;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 5 * 60 * 3);
}

TEST(Raster, EveryModeDrawsWithinTheWidthItMeasures)
{
    // Pass 1 sizes the image by the measured width: no mode may draw a dot
    // beyond it.  And both leave the input right after a complete row.
    std::mt19937 random(777);
    for (int mode : {0, 1, 2, 3, -1}) {
        for (int trial = 0; trial < 200; ++trial) {
            const std::size_t size = random() % 40;
            // Every fourth row is cut off by the end of the input.
            const std::uint32_t count = static_cast<std::uint32_t>(size) + (trial % 4 == 0 ? 1 + random() % 9 : 0);
            const std::string file = "xx" + row_bytes(random, size) + "yy";
            SCOPED_TRACE("mode " + std::to_string(mode) + " trial " + std::to_string(trial));
            InputStream in;
            in.open_memory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
            in.seek(2);
            const std::uint64_t d = measure_row(in, static_cast<std::int16_t>(mode), count);
            const std::int64_t after_measure = in.tell();
            ASSERT_LT(d, 100000u);
            const auto width = static_cast<std::int32_t>(8 * d + 24);
            std::vector<std::uint8_t> row((static_cast<std::size_t>(width) + 7) / 8);
            in.seek(2);
            draw_row(in, static_cast<std::int16_t>(mode), count, row.data(), width, 0, 1);
            for (std::int64_t c = static_cast<std::int64_t>(8 * d); c < width; ++c) {
                ASSERT_EQ(row[static_cast<std::size_t>(c >> 3)] & (0x80 >> (c & 7)), 0)
                    << "dot at " << c << ", measured " << 8 * d;
            }
            if (count <= size + 2) {
                EXPECT_EQ(after_measure, 2 + static_cast<std::int64_t>(count));
                EXPECT_EQ(in.tell(), 2 + static_cast<std::int64_t>(count));
            }
        }
    }
}

TEST(Raster, TheMarkingPassNotesWhereEachRowBegins)
{
    // The drawing passes prefetch from these offsets; they must be those of
    // the rows' data, in the order the passes meet them, and no more than
    // RowHints::max_rows of them are kept.
    for (const std::uint32_t rows : {3u, RowHints::max_rows + 5}) {
        SCOPED_TRACE(rows);
        std::string pcl = esc("* r 0 A");
        std::vector<std::uint32_t> starts;
        for (std::uint32_t r = 0; r < rows; ++r) {
            // All on one line, so that the image stays small.
            const std::string row = r % 2 == 0 ? raster(bytes({0x81})) : raster("");
            pcl += esc("* p 0 Y") + row;
            starts.push_back(static_cast<std::uint32_t>(pcl.size() - (r % 2 == 0 ? 1 : 0)));
        }
        pcl += esc("* r B");
        test::Console console;
        Converter conv;
        conv.options = test::msp1();
        conv.console = console.file();
        conv.in.open_memory(reinterpret_cast<const std::uint8_t*>(pcl.data()), pcl.size());
        conv.out = scratch::stream();
        ASSERT_NE(conv.out, nullptr);
        convert(conv);
        std::fclose(conv.out);
        const std::uint32_t kept = std::min(rows, RowHints::max_rows);
        ASSERT_EQ(conv.hints.size, kept);
        for (std::uint32_t r = 0; r < kept; ++r)
            ASSERT_EQ(conv.hints.offset[r], starts[r]) << "row " << r;
    }
}

TEST(Raster, HugeCountsAtTheEndOfTheInput)
{
    // 2^31 - 1 missing bytes: measured and drawn without visiting them.
    const std::string file = bytes({0x00, 0x0F});
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        InputStream in;
        in.open_memory(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        std::vector<std::uint8_t> row(4096);
        draw_row(in, static_cast<std::int16_t>(mode), INT32_MAX, row.data(), 32767, 0, 3);
        EXPECT_EQ(in.tell(), 2);
        EXPECT_TRUE(in.eof());
        // Everything after the first data byte is set, up to the width.
        EXPECT_EQ(row[4095], 0xFE);
        EXPECT_EQ(row[100], 0xFF);
        if (mode == 0)
            continue; // a row in mode 0 is measured by its count alone
        in.seek(0);
        const std::uint64_t d = measure_row(in, static_cast<std::int16_t>(mode), INT32_MAX);
        if (mode == 1)
            EXPECT_EQ(d, 1u + (INT32_MAX / 2) * 256ull); // 0 then 1073741823 repeat bytes of 255
        else
            EXPECT_EQ(d, 1u + ((INT32_MAX - 2) / 2) * 2ull);
    }
}

} // namespace
} // namespace dotweave
