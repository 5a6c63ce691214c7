// The bitmap writer's byte layout: headers, the MSP version 2 and PCX row
// encodings, the calling order and the error results.  Whether real
// decoders read the files back is checked in test_bitmap_clients.cpp.
//
// Fields are found through the header's named offsets.  The two complete
// headers below are spelled out byte by byte instead, independently of those
// names, so that they check the tables themselves; the plain reference
// encoders likewise restate the row rules on their own.
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../common/scratch.hpp"
#include "bitmap_writer.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything written to the stream so far, read without moving its position.
Bytes file_bytes(std::FILE* file) { return scratch::bytes(file); }

unsigned le16(const Bytes& bytes, std::size_t at)
{
    return bytes.at(at) | (bytes.at(at + 1) << 8);
}

Bytes repeat(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A stream on an anonymous temporary file, closed with the fixture.
class WriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file_ = scratch::stream();
        ASSERT_NE(file_, nullptr);
    }
    void TearDown() override
    {
        // A test that stops early may leave the record open with its map.
        if (params_.flags & MSP_OWN_MAP)
            std::free(params_.line_map);
        if (file_ != nullptr)
            std::fclose(file_);
    }

    msp_params& make(std::int16_t type, std::uint16_t width, std::uint16_t height)
    {
        params_ = test::writer_params(file_, type, width, height);
        return params_;
    }

    // Writes a whole image (init, every row, end) and returns the file.
    Bytes write_image(std::int16_t type, std::uint16_t width, const std::vector<Bytes>& rows)
    {
        msp_params& p = make(type, width, static_cast<std::uint16_t>(rows.size()));
        EXPECT_EQ(msp_write_init(&p), MSP_OK);
        for (const Bytes& row : rows) {
            EXPECT_EQ(row.size(), p.row_bytes);
            EXPECT_EQ(msp_write(&p, row.data()), MSP_OK);
        }
        EXPECT_EQ(msp_write_end(&p), MSP_OK);
        return file_bytes(file_);
    }

    std::FILE* file_ = nullptr;
    msp_params params_;
};

// ---------------------------------------------------------------- MSP headers

TEST_F(WriterTest, Version1HeaderAndRowsAreWrittenAsGiven)
{
    msp_params& p = make(MSP_TYPE_V1, 13, 3);
    p.x_res = 300;
    p.y_res = 150; // different, to show which word takes which
    ASSERT_EQ(msp_write_init(&p), MSP_OK);
    EXPECT_EQ(p.flags, MSP_OPEN);
    EXPECT_EQ(p.row_bytes, 2);
    EXPECT_EQ(p.cur_row, 0);
    const std::vector<Bytes> rows = {{0x12, 0x34}, {0xFF, 0x00}, {0x00, 0xFF}};
    for (const Bytes& row : rows)
        ASSERT_EQ(msp_write(&p, row.data()), MSP_OK);
    ASSERT_EQ(msp_write_end(&p), MSP_OK);
    EXPECT_EQ(p.flags, 0);

    const Bytes file = file_bytes(file_);
    ASSERT_EQ(file.size(), msp_header::size + 3 * 2);
    const Bytes header(file.begin(), file.begin() + msp_header::size);
    // clang-format off
    const Bytes expected_header = {
        'D', 'a', 'n', 'M',
        13, 0,    3, 0,     // width, height
        0, 0,     0, 0,     // bitmap aspect
        150, 0,   0x2C, 1,  // printer aspect: y_res, then x_res
        13, 0,    3, 0,     // printer width and height
        0, 0,     0, 0,     // aspect correction
        0x90, 0x2D,         // checksum: 0x6144 ^ 0x4D6E ^ 13 ^ 3 ^ 150 ^ 300 ^ 13 ^ 3
        0, 0, 0, 0, 0, 0};
    // clang-format on
    EXPECT_EQ(header, expected_header);

    unsigned all_words = 0;
    for (std::size_t at = 0; at < msp_header::size; at += 2)
        all_words ^= le16(file, at);
    EXPECT_EQ(all_words, 0u) << "the checksum must cancel the header words";

    EXPECT_EQ(Bytes(file.begin() + msp_header::size, file.end()), concat({rows[0], rows[1], rows[2]}));
}

TEST_F(WriterTest, Version1FileSizeForManyWidths)
{
    for (std::uint16_t width : {1, 7, 8, 9, 15, 16, 17, 100, 2550}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(scratch::truncate(file_));
        const std::size_t row_bytes = (width + 7u) / 8u;
        const std::vector<Bytes> rows(5, Bytes(row_bytes, 0x5A));
        const Bytes file = write_image(MSP_TYPE_V1, width, rows);
        EXPECT_EQ(file.size(), msp_header::size + 5 * row_bytes);
    }
}

TEST_F(WriterTest, Version2HeaderHasItsKeyAndChecksum)
{
    using namespace msp_header;
    const Bytes file = write_image(MSP_TYPE_V2, 16, {{0xFF, 0xFF}});
    ASSERT_GE(file.size(), size + 2);
    EXPECT_EQ(Bytes(file.begin() + key, file.begin() + key + key_size), (Bytes{'L', 'i', 'n', 'S'}));
    EXPECT_EQ(le16(file, width), 16u);
    EXPECT_EQ(le16(file, height), 1u);
    EXPECT_EQ(le16(file, printer_aspect_x), 300u);
    EXPECT_EQ(le16(file, printer_aspect_y), 300u);
    EXPECT_EQ(le16(file, printer_width), 16u);
    EXPECT_EQ(le16(file, printer_height), 1u);
    unsigned words = 0;
    for (std::size_t at = 0; at <= checksum; at += 2)
        words ^= le16(file, at);
    EXPECT_EQ(words, 0u);
    for (std::size_t at = reserved; at < size; ++at)
        EXPECT_EQ(file[at], 0) << at;
}

// ---------------------------------------------------------------- MSP version 2 rows

struct V2Case {
    const char* name;
    Bytes row;
    Bytes encoded;
};

TEST_F(WriterTest, Version2RowEncoding)
{
    Bytes no_runs(300);
    for (std::size_t i = 0; i < no_runs.size(); ++i)
        no_runs[i] = static_cast<std::uint8_t>(i % 4); // never five equal
    const std::vector<V2Case> cases = {
        {"all white is empty", repeat(600, 0xFF), {}},
        {"all black in three runs", repeat(600, 0x00),
         {0, 255, 0x00, 0, 255, 0x00, 0, 90, 0x00}},
        {"one byte", {0x00}, {1, 0x00}},
        {"four equal at the end stay literal", {1, 2, 7, 7, 7, 7}, {6, 1, 2, 7, 7, 7, 7}},
        {"five equal are a run", {7, 7, 7, 7, 7}, {0, 5, 7}},
        {"literal, run, literal", {1, 2, 0, 0, 0, 0, 0, 3}, {2, 1, 2, 0, 5, 0, 1, 3}},
        {"white inside a dark row is encoded", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
         {0, 5, 0xFF, 1, 0x00}},
        {"300 bytes without a run", no_runs,
         concat({{255}, Bytes(no_runs.begin(), no_runs.begin() + 255), {45},
                 Bytes(no_runs.begin() + 255, no_runs.end())})},
        {"257 equal then others", concat({repeat(257, 9), {1, 2, 3}}),
         {0, 255, 9, 5, 9, 9, 1, 2, 3}},
        {"260 equal: the rest is a run again", repeat(260, 9), {0, 255, 9, 0, 5, 9}},
        {"259 equal: the rest is literal", repeat(259, 9), {0, 255, 9, 4, 9, 9, 9, 9}},
        {"the first of two runs wins", {4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5}, {0, 6, 4, 0, 5, 5}},
    };
    for (const V2Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(scratch::truncate(file_));
        const auto width = static_cast<std::uint16_t>(c.row.size() * 8);
        const Bytes file = write_image(MSP_TYPE_V2, width, {c.row});
        ASSERT_EQ(file.size(), msp_v2::map + 2 + c.encoded.size());
        EXPECT_EQ(le16(file, msp_v2::map), c.encoded.size()) << "map entry";
        EXPECT_EQ(Bytes(file.begin() + msp_v2::map + 2, file.end()), c.encoded);
    }
}

// The version 2 encoding written out plainly, a byte at a time: the
// reference for the writer's word-at-a-time scans.
Bytes reference_v2_row(const Bytes& row)
{
    Bytes out;
    if (std::all_of(row.begin(), row.end(), [](std::uint8_t b) { return b == 0xFF; }))
        return out;
    auto literal = [&](std::size_t from, std::size_t to) {
        while (from < to) {
            const std::size_t chunk = std::min<std::size_t>(to - from, 255);
            out.push_back(static_cast<std::uint8_t>(chunk));
            out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(from),
                       row.begin() + static_cast<std::ptrdiff_t>(from + chunk));
            from += chunk;
        }
    };
    std::size_t at = 0;
    while (at < row.size()) {
        std::size_t run = at;
        while (run + 5 <= row.size() && !std::all_of(row.begin() + static_cast<std::ptrdiff_t>(run + 1),
                                                      row.begin() + static_cast<std::ptrdiff_t>(run + 5),
                                                      [&](std::uint8_t b) { return b == row[run]; }))
            ++run;
        if (run + 5 > row.size()) {
            literal(at, row.size());
            break;
        }
        literal(at, run);
        std::size_t count = 5;
        while (run + count < row.size() && count < 255 && row[run + count] == row[run])
            ++count;
        out.insert(out.end(), {0, static_cast<std::uint8_t>(count), row[run]});
        at = run + count;
    }
    return out;
}

TEST_F(WriterTest, Version2RowsMatchThePlainEncoding)
{
    // Rows of short and long stretches of a few values, so that runs of
    // four, five and more equal bytes start and end at every position
    // relative to the eight-byte words, and white rows with a dark byte
    // anywhere.
    std::mt19937 random(31337);
    std::vector<Bytes> rows;
    for (std::size_t size : {1, 2, 5, 8, 9, 15, 16, 17, 63, 64, 255, 256, 300, 1275, 4096}) {
        for (int n = 0; n < 40; ++n) {
            Bytes row;
            while (row.size() < size) {
                const std::uint8_t value = static_cast<std::uint8_t>("\x00\xFF\x0F\xFF\x81"[random() % 5]);
                const std::size_t length = random() % 4 == 0 ? random() % 400 : 1 + random() % 7;
                row.insert(row.end(), std::min(length, size - row.size()), value);
            }
            rows.push_back(row);
            Bytes white(size, 0xFF);
            white[random() % size] = static_cast<std::uint8_t>(random() % 255);
            rows.push_back(white);
        }
    }
    for (const Bytes& row : rows) {
        ASSERT_TRUE(scratch::truncate(file_));
        const Bytes file = write_image(MSP_TYPE_V2, static_cast<std::uint16_t>(row.size() * 8 - 1 - random() % 7), {row});
        const Bytes expected = reference_v2_row(row);
        ASSERT_EQ(Bytes(file.begin() + msp_v2::map + 2, file.end()), expected) << "row of " << row.size();
        ASSERT_EQ(le16(file, msp_v2::map), expected.size());
    }
}

// The PCX encoding written out plainly, a byte at a time, as its rules
// read: a run grows with every equal byte and goes out at 63 copies or when
// another byte comes.
Bytes reference_pcx_row(const Bytes& row)
{
    Bytes out;
    auto put_run = [&](int count, std::uint8_t value) {
        if (count == 1 && value < 0xC0) {
            out.push_back(value);
        } else {
            out.push_back(static_cast<std::uint8_t>(0xC0 + count));
            out.push_back(value);
        }
    };
    std::uint8_t value = row[0];
    int count = 1;
    for (std::size_t at = 1; at < row.size(); ++at) {
        if (row[at] == value) {
            if (++count == 63) {
                put_run(count, value);
                count = 0;
            }
        } else {
            if (count != 0)
                put_run(count, value);
            value = row[at];
            count = 1;
        }
    }
    if (count != 0)
        put_run(count, value);
    return out;
}

// Rows for the encoders: every row of one list has the same length.
using RowList = std::vector<Bytes>;

// Stretch lengths around the limits of both formats: runs of MSP version 2
// start at 5 equal bytes and end at 255, PCX runs at 63, and a 64-bit word
// of the row holds 64 bytes.
const std::vector<std::size_t> boundary_lengths = {1,   2,   3,   4,   5,   6,   7,   8,   9,   62,  63,
                                                   64,  65,  66,  125, 126, 127, 128, 129, 254, 255, 256,
                                                   257, 258, 259, 260, 261, 509, 510, 511, 512, 514, 765};

// Values that matter to the formats: white, black, the lowest PCX count
// byte and its neighbours.
const Bytes boundary_values = {0xFF, 0x00, 0xC0, 0xBF, 0xC1, 0x3F, 0xFE};

// A background in which no two neighbouring bytes are equal and none equals
// the boundary values.
std::uint8_t background(std::size_t at)
{
    return static_cast<std::uint8_t>(0x10 + at % 7);
}

// A stretch of each boundary length and value at every offset from 0 to 70
// in the background, counted from the row's start and from its end (so
// that it starts and ends at every place in a 64-bit word and across two,
// and also ends the row); for white, black and 0xC0 also followed at once
// by a second stretch of another value.  All rows of a list are as long.
std::vector<RowList> boundary_rows()
{
    const std::vector<std::size_t> second_lengths = {4, 5, 63, 64, 255, 256};
    std::vector<RowList> lists;
    for (std::size_t length : boundary_lengths) {
        for (std::uint8_t value : boundary_values) {
            const bool pairs = value == 0xFF || value == 0x00 || value == 0xC0;
            for (std::size_t second : pairs ? second_lengths : std::vector<std::size_t>{0}) {
                // Even, for PCX, with room for the latest start.
                const std::size_t size = 2 * ((70 + length + second) / 2 + 8);
                for (const bool from_end : {false, true}) {
                    RowList list;
                    for (std::size_t offset = 0; offset <= 70; ++offset) {
                        Bytes row(size);
                        for (std::size_t at = 0; at < size; ++at)
                            row[at] = background(at);
                        const std::size_t start = from_end ? size - length - second - offset : offset;
                        std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(start), length, value);
                        std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(start + length), second,
                                    static_cast<std::uint8_t>(value == 0xFF ? 0x00 : 0xFF));
                        list.push_back(row);
                    }
                    lists.push_back(list);
                }
            }
        }
    }
    return lists;
}

// Random rows of every length from 1 to 400 bytes, and a few of the widest
// rows: bytes at random (short runs only), stretches of random length and
// value (with lengths near the limits), and white rows with a few dark
// bytes.
std::vector<RowList> random_rows()
{
    std::mt19937 random(4711);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    std::vector<std::size_t> sizes(400);
    std::iota(sizes.begin(), sizes.end(), 1);
    for (std::size_t size : {1023, 1024, 1275, 2047, 4095, 4096})
        sizes.push_back(size);
    std::vector<RowList> lists;
    for (std::size_t size : sizes) {
        RowList list;
        for (int n = 0; n < 12; ++n) {
            Bytes row(size);
            switch (n % 3) {
            case 0:
                for (std::uint8_t& b : row)
                    b = static_cast<std::uint8_t>(random());
                break;
            case 1:
                for (std::size_t at = 0; at < size;) {
                    const std::uint8_t value =
                        pick(3) == 0 ? static_cast<std::uint8_t>(random()) : boundary_values[pick(boundary_values.size())];
                    const std::size_t length =
                        pick(3) == 0 ? boundary_lengths[pick(boundary_lengths.size())] : 1 + pick(12);
                    const std::size_t end = std::min(size, at + length);
                    std::fill(row.begin() + static_cast<std::ptrdiff_t>(at), row.begin() + static_cast<std::ptrdiff_t>(end),
                              value);
                    at = end;
                }
                break;
            default:
                std::fill(row.begin(), row.end(), 0xFF);
                for (std::size_t k = pick(4); k > 0; --k)
                    row[pick(size)] = static_cast<std::uint8_t>(random());
                break;
            }
            list.push_back(row);
        }
        lists.push_back(list);
    }
    return lists;
}

// The encoders of the writer against the plain ones, on lists of rows that
// are each written as one image.  On a difference it names the first row
// that differs.
class EncoderTest : public WriterTest {
protected:
    void expect_v2_as_reference(const RowList& rows)
    {
        const std::size_t size = rows.front().size();
        const auto width = static_cast<std::uint16_t>(8 * size - 1 - size % 7); // some width of size bytes
        ASSERT_TRUE(scratch::truncate(file_));
        const Bytes file = write_image(MSP_TYPE_V2, width, rows);
        std::size_t at = msp_v2::map + 2 * rows.size();
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const Bytes expected = reference_v2_row(rows[r]);
            const std::size_t length = le16(file, msp_v2::map + 2 * r);
            ASSERT_LE(at + length, file.size()) << "row " << r << " of " << size << " bytes";
            ASSERT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(at + length)),
                      expected)
                << "row " << r << " of " << size << " bytes";
            at += length;
        }
        EXPECT_EQ(at, file.size());
    }

    void expect_pcx_as_reference(const RowList& rows)
    {
        const std::size_t size = rows.front().size();
        ASSERT_EQ(size % 2, 0u);
        ASSERT_TRUE(scratch::truncate(file_));
        const Bytes file = write_image(MSP_TYPE_PCX, static_cast<std::uint16_t>(8 * size), rows);
        Bytes expected;
        for (const Bytes& row : rows) {
            const Bytes encoded = reference_pcx_row(row);
            expected.insert(expected.end(), encoded.begin(), encoded.end());
        }
        if (Bytes(file.begin() + pcx_header::size, file.end()) == expected)
            return;
        // Which row: each on its own.
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ASSERT_TRUE(scratch::truncate(file_));
            const Bytes one = write_image(MSP_TYPE_PCX, static_cast<std::uint16_t>(8 * size), {rows[r]});
            ASSERT_EQ(Bytes(one.begin() + pcx_header::size, one.end()), reference_pcx_row(rows[r]))
                << "row " << r << " of " << size << " bytes";
        }
        FAIL() << "rows of " << size << " bytes differ only together";
    }
};

TEST_F(EncoderTest, Version2MatchesThePlainEncodingAtRunBoundaries)
{
    for (const RowList& rows : boundary_rows())
        ASSERT_NO_FATAL_FAILURE(expect_v2_as_reference(rows));
}

TEST_F(EncoderTest, Version2MatchesThePlainEncodingOnRandomRows)
{
    for (const RowList& rows : random_rows())
        ASSERT_NO_FATAL_FAILURE(expect_v2_as_reference(rows));
}

TEST_F(EncoderTest, PcxMatchesThePlainEncodingAtRunBoundaries)
{
    for (const RowList& rows : boundary_rows())
        ASSERT_NO_FATAL_FAILURE(expect_pcx_as_reference(rows));
}

TEST_F(EncoderTest, PcxMatchesThePlainEncodingOnRandomRows)
{
    for (RowList rows : random_rows()) {
        // PCX rows are whole 16-bit words, at most 4094 bytes.
        for (Bytes& row : rows) {
            if (row.size() > 4094)
                row.resize(4094);
            else if (row.size() % 2 != 0)
                row.push_back(row.back());
        }
        ASSERT_NO_FATAL_FAILURE(expect_pcx_as_reference(rows));
    }
}

TEST_F(WriterTest, Version2MapIsZeroUntilTheEndAndThenHoldsEveryRowLength)
{
    const std::vector<Bytes> rows = {repeat(40, 0xFF), repeat(40, 0x00), {1, 2, 3}, repeat(40, 0xAA)};
    std::vector<Bytes> padded;
    for (Bytes row : rows) {
        row.resize(40, 0xFF);
        padded.push_back(row);
    }
    msp_params& p = make(MSP_TYPE_V2, 320, static_cast<std::uint16_t>(padded.size()));
    ASSERT_EQ(msp_write_init(&p), MSP_OK);
    EXPECT_EQ(p.flags, MSP_OPEN | MSP_OWN_MAP);
    ASSERT_NE(p.line_map, nullptr);
    for (const Bytes& row : padded)
        ASSERT_EQ(msp_write(&p, row.data()), MSP_OK);

    const Bytes before_end = file_bytes(file_);
    for (std::size_t row = 0; row < padded.size(); ++row)
        EXPECT_EQ(le16(before_end, msp_v2::map + 2 * row), 0u) << "placeholder of row " << row;

    ASSERT_EQ(msp_write_end(&p), MSP_OK);
    EXPECT_EQ(p.line_map, nullptr) << "the writer's own map is freed";
    EXPECT_EQ(p.flags, 0);

    const Bytes file = file_bytes(file_);
    unsigned sum = 0;
    for (std::size_t row = 0; row < padded.size(); ++row)
        sum += le16(file, msp_v2::map + 2 * row);
    EXPECT_EQ(file.size(), msp_v2::map + 2 * padded.size() + sum);
    EXPECT_EQ(le16(file, msp_v2::map + 0), 0u);      // all white
    EXPECT_EQ(le16(file, msp_v2::map + 2), 3u);      // 40 x 0x00: one run
    EXPECT_EQ(le16(file, msp_v2::map + 4), 4u + 3u); // 1, 2, 3, then 37 x 0xFF
    EXPECT_EQ(le16(file, msp_v2::map + 6), 3u);      // 40 x 0xAA
}

TEST_F(WriterTest, AnMspFileHasNoKeyUntilItIsComplete)
{
    // A file cut short anywhere must not be taken for a picture: the key
    // is 00 until msp_write_end, which writes it last; the rest of the
    // header is final from the start, its checksum taken over the real key.
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(scratch::truncate(file_));
        const std::vector<Bytes> rows = {repeat(4, 0x00), {1, 2, 3, 4}, repeat(4, 0xFF)};
        msp_params& p = make(type, 32, static_cast<std::uint16_t>(rows.size()));
        ASSERT_EQ(msp_write_init(&p), MSP_OK);
        std::vector<Bytes> partial = {file_bytes(file_)};
        for (const Bytes& row : rows) {
            ASSERT_EQ(msp_write(&p, row.data()), MSP_OK);
            partial.push_back(file_bytes(file_));
        }
        ASSERT_EQ(msp_write_end(&p), MSP_OK);
        const Bytes file = file_bytes(file_);
        ASSERT_GE(file.size(), msp_header::size);
        const Bytes key(file.begin() + msp_header::key, file.begin() + msp_header::key + msp_header::key_size);
        EXPECT_EQ(key, type == MSP_TYPE_V1 ? (Bytes{'D', 'a', 'n', 'M'}) : (Bytes{'L', 'i', 'n', 'S'}));
        for (const Bytes& cut : partial) {
            ASSERT_GE(cut.size(), msp_header::size);
            EXPECT_EQ(Bytes(cut.begin(), cut.begin() + msp_header::key_size), Bytes(msp_header::key_size, 0));
            EXPECT_TRUE(std::equal(cut.begin() + msp_header::key_size, cut.begin() + msp_header::size,
                                   file.begin() + msp_header::key_size))
                << "the header but its key is final from the start";
        }
    }
}

TEST_F(WriterTest, Version2UsesAndClearsACallersMap)
{
    std::vector<std::uint16_t> map(3, 0xBEEF);
    msp_params& p = make(MSP_TYPE_V2, 8, 3);
    p.line_map = map.data();
    ASSERT_EQ(msp_write_init(&p), MSP_OK);
    EXPECT_EQ(p.flags, MSP_OPEN) << "no MSP_OWN_MAP for a caller's map";
    EXPECT_EQ(map, (std::vector<std::uint16_t>{0, 0, 0}));
    const std::uint8_t rows[3] = {0xFF, 0x00, 0x81};
    for (const std::uint8_t& row : rows)
        ASSERT_EQ(msp_write(&p, &row), MSP_OK);
    ASSERT_EQ(msp_write_end(&p), MSP_OK);
    EXPECT_EQ(p.line_map, map.data());
    EXPECT_EQ(map, (std::vector<std::uint16_t>{0, 2, 2}));
    const Bytes file = file_bytes(file_);
    ASSERT_GE(file.size(), msp_v2::map);
    EXPECT_EQ(Bytes(file.begin() + msp_v2::map, file.end()), (Bytes{0, 0, 2, 0, 2, 0, 1, 0x00, 1, 0x81}));
}

// ---------------------------------------------------------------- PCX

TEST_F(WriterTest, PcxHeader)
{
    msp_params& p = make(MSP_TYPE_PCX, 160, 100);
    ASSERT_EQ(msp_write_init(&p), MSP_OK);
    const Bytes file = file_bytes(file_);
    // clang-format off
    const Bytes start = {
        0x0A, 3, 1, 1,      // manufacturer, version, run-length encoding, bits per pixel
        0, 0, 0, 0,         // left and top edge
        159, 0, 99, 0,      // right and bottom edge
        0x2C, 1, 0x2C, 1};  // resolutions
    const Bytes end = {
        0, 1,               // reserved, planes
        20, 0,              // bytes per line
        1, 0};              // palette interpretation
    // clang-format on
    const Bytes expected = concat({start, Bytes(48, 0), end, Bytes(58, 0)}); // palette, filler
    EXPECT_EQ(file, expected);
}

TEST_F(WriterTest, PcxHeaderResolutionsAreInXYOrder)
{
    msp_params& p = make(MSP_TYPE_PCX, 16, 1);
    p.x_res = 300;
    p.y_res = 150;
    ASSERT_EQ(msp_write_init(&p), MSP_OK);
    const Bytes file = file_bytes(file_);
    EXPECT_EQ(le16(file, pcx_header::x_res), 300u);
    EXPECT_EQ(le16(file, pcx_header::y_res), 150u);
}

struct PcxCase {
    const char* name;
    Bytes row;
    Bytes encoded;
};

TEST_F(WriterTest, PcxRowEncoding)
{
    const std::vector<PcxCase> cases = {
        {"100 x 0xFF", repeat(100, 0xFF), {0xFF, 0xFF, 0xE5, 0xFF}},
        {"62 x 0x00 and two different bytes", concat({repeat(62, 0x00), {0x01, 0x02}}),
         {0xFE, 0x00, 0x01, 0x02}},
        {"63 x 0x00 and a different byte", concat({repeat(63, 0x00), {0x01}}), {0xFF, 0x00, 0x01}},
        {"64 x 0x00", repeat(64, 0x00), {0xFF, 0x00, 0x00}},
        {"126 x 0x00: never a count of 0", repeat(126, 0x00), {0xFF, 0x00, 0xFF, 0x00}},
        {"lone high and low bytes", {0xC5, 0x3F}, {0xC1, 0xC5, 0x3F}},
        {"0xC0 alone needs a count", {0xC0, 0xBF}, {0xC1, 0xC0, 0xBF}},
        {"pairs", {0x3F, 0x3F, 0xC0, 0xC0}, {0xC2, 0x3F, 0xC2, 0xC0}},
    };
    for (const PcxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.row.size() % 2, 0u) << "PCX rows are whole words";
        ASSERT_TRUE(scratch::truncate(file_));
        const auto width = static_cast<std::uint16_t>(c.row.size() * 8);
        const Bytes file = write_image(MSP_TYPE_PCX, width, {c.row});
        ASSERT_GE(file.size(), pcx_header::size);
        EXPECT_EQ(Bytes(file.begin() + pcx_header::size, file.end()), c.encoded);
    }
}

TEST_F(WriterTest, PcxRunsEndWithTheRow)
{
    const Bytes file = write_image(MSP_TYPE_PCX, 16, {{0x00, 0x00}, {0x00, 0x00}, {0xFF, 0x00}});
    EXPECT_EQ(Bytes(file.begin() + pcx_header::size, file.end()),
              (Bytes{0xC2, 0x00, 0xC2, 0x00, 0xC1, 0xFF, 0x00}));
}

TEST(PcxPutRun, WritesOneRun)
{
    struct Case {
        int count;
        std::uint8_t value;
        Bytes expected;
    };
    const std::vector<Case> cases = {
        {1, 0x3F, {0x3F}},   {1, 0xBF, {0xBF}},   {1, 0xC0, {0xC1, 0xC0}}, {1, 0xC5, {0xC1, 0xC5}},
        {2, 0x00, {0xC2, 0x00}}, {63, 0xFF, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::FILE* file = scratch::stream();
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(pcx_put_run(file, c.count, c.value));
        EXPECT_EQ(file_bytes(file), c.expected);
        std::fclose(file);
    }
}

TEST_F(WriterTest, PcxRefusesAnOddNumberOfRowBytes)
{
    for (std::uint16_t width : {1, 8, 17, 24, 32753}) {
        SCOPED_TRACE(width);
        msp_params& p = make(MSP_TYPE_PCX, width, 10);
        EXPECT_EQ(msp_write_init(&p), MSP_BAD_CALL);
        EXPECT_EQ(p.flags, 0);
        EXPECT_TRUE(file_bytes(file_).empty());
        const std::uint8_t row[4096] = {};
        EXPECT_EQ(msp_write(&p, row), MSP_BAD_CALL) << "the record stays closed";
    }
    for (std::uint16_t width : {9, 16, 32752}) {
        SCOPED_TRACE(width);
        msp_params& p = make(MSP_TYPE_PCX, width, 10);
        EXPECT_EQ(msp_write_init(&p), MSP_OK);
    }
}

// ---------------------------------------------------------------- checks and order

TEST_F(WriterTest, InitRefusesInvalidRecords)
{
    struct Case {
        const char* name;
        std::int16_t type;
        std::uint16_t width;
        std::uint16_t height;
        bool no_file;
        int result;
    };
    const std::vector<Case> cases = {
        {"no stream", MSP_TYPE_V1, 8, 8, true, MSP_BAD_CALL},
        {"type 0", 0, 8, 8, false, MSP_BAD_CALL},
        {"type 3", 3, 8, 8, false, MSP_BAD_CALL},
        {"type -2", -2, 8, 8, false, MSP_BAD_CALL},
        {"width 0", MSP_TYPE_V1, 0, 8, false, MSP_BAD_CALL},
        {"height 0", MSP_TYPE_V2, 8, 0, false, MSP_BAD_CALL},
        {"width 32768", MSP_TYPE_V1, 32768, 8, false, MSP_BAD_CALL},
        {"width 65535", MSP_TYPE_V2, 65535, 8, false, MSP_BAD_CALL},
        {"height 16384", MSP_TYPE_V2, 8, 16384, false, MSP_BAD_CALL},
        {"PCX width 32768", MSP_TYPE_PCX, 32768, 8, false, MSP_BAD_CALL},
        {"largest version 1", MSP_TYPE_V1, 32767, 16383, false, MSP_OK},
        {"largest version 2", MSP_TYPE_V2, 32767, 16383, false, MSP_OK},
        {"largest PCX", MSP_TYPE_PCX, 32752, 16383, false, MSP_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(scratch::truncate(file_));
        std::rewind(file_);
        msp_params& p = make(c.type, c.width, c.height);
        if (c.no_file)
            p.file = nullptr;
        p.flags = MSP_OPEN; // cleared by every init
        EXPECT_EQ(msp_write_init(&p), c.result);
        if (c.result == MSP_OK) {
            EXPECT_EQ(p.flags & MSP_OPEN, MSP_OPEN);
            EXPECT_EQ(p.row_bytes, (c.width + 7) / 8);
            const Bytes file = file_bytes(file_);
            const std::size_t expected_size =
                c.type == MSP_TYPE_PCX ? pcx_header::size
                : c.type == MSP_TYPE_V1 ? msp_header::size
                                         : msp_header::size + 2 * c.height;
            EXPECT_EQ(file.size(), expected_size);
            if (p.flags & MSP_OWN_MAP)
                std::free(p.line_map);
            p.flags = 0;
        } else {
            EXPECT_EQ(p.flags, 0);
            EXPECT_TRUE(file_bytes(file_).empty());
        }
    }
    EXPECT_EQ(msp_write_init(nullptr), MSP_BAD_CALL);
}

TEST_F(WriterTest, CallsOutOfOrderAreRefusedAndLeaveTheFileAlone)
{
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(scratch::truncate(file_));
        const std::uint8_t row[2] = {0x00, 0x00};
        msp_params& p = make(type, 16, 2);
        EXPECT_EQ(msp_write(&p, row), MSP_BAD_CALL) << "before init";
        EXPECT_EQ(msp_write_end(&p), MSP_BAD_CALL) << "before init";
        ASSERT_EQ(msp_write_init(&p), MSP_OK);
        EXPECT_EQ(msp_write(&p, nullptr), MSP_BAD_CALL) << "no row";
        ASSERT_EQ(msp_write(&p, row), MSP_OK);
        EXPECT_EQ(msp_write_end(&p), MSP_BAD_CALL) << "one row short";
        EXPECT_EQ(p.flags & MSP_OPEN, MSP_OPEN) << "still open";
        ASSERT_EQ(msp_write(&p, row), MSP_OK);
        const std::size_t size = file_bytes(file_).size();
        EXPECT_EQ(msp_write(&p, row), MSP_BAD_CALL) << "one row too many";
        EXPECT_EQ(p.cur_row, 2);
        EXPECT_EQ(file_bytes(file_).size(), size);
        ASSERT_EQ(msp_write_end(&p), MSP_OK);
        const Bytes finished = file_bytes(file_);
        EXPECT_EQ(msp_write_end(&p), MSP_BAD_CALL) << "ended twice";
        EXPECT_EQ(msp_write(&p, row), MSP_BAD_CALL) << "after the end";
        EXPECT_EQ(file_bytes(file_), finished);
    }
    EXPECT_EQ(msp_write(nullptr, nullptr), MSP_BAD_CALL);
    EXPECT_EQ(msp_write_end(nullptr), MSP_BAD_CALL);
}

// ---------------------------------------------------------------- streams that fail

// /dev/full accepts positioning but fails every write with ENOSPC.
std::FILE* open_full_device()
{
    return std::fopen("/dev/full", "wb");
}

TEST(WriterErrors, UnbufferedWriteErrorShowsAtInitAndClosesTheRecord)
{
    SKIP_WITHOUT_FULL_DEVICE();
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        SCOPED_TRACE(type);
        std::FILE* file = open_full_device();
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::setvbuf(file, nullptr, _IONBF, 0), 0);
        msp_params p = test::writer_params(file, type, 16, 4);
        EXPECT_EQ(msp_write_init(&p), MSP_WRITE_ERROR);
        // Nothing is left open or allocated (the leak checker sees the map).
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.line_map, nullptr);
        const std::uint8_t row[2] = {};
        EXPECT_EQ(msp_write(&p, row), MSP_BAD_CALL);
        std::fclose(file);
    }
}

TEST(WriterErrors, BufferedWriteErrorShowsWhenTheBufferGoesOutAndStays)
{
    SKIP_WITHOUT_FULL_DEVICE();
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        SCOPED_TRACE(type);
        std::FILE* file = open_full_device();
        ASSERT_NE(file, nullptr);
        static char buffer[16384];
        ASSERT_EQ(std::setvbuf(file, buffer, _IOFBF, sizeof buffer), 0);
        // 4094 bytes a row: the buffer overflows in the fifth row.
        msp_params p = test::writer_params(file, type, 4096 * 8 - 16, 100);
        ASSERT_EQ(msp_write_init(&p), MSP_OK) << "the header is still in the buffer";
        std::vector<std::uint8_t> row(p.row_bytes);
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>(i * 7 % 251); // incompressible
        int result = MSP_OK;
        std::uint16_t rows = 0;
        while (rows < p.height && (result = msp_write(&p, row.data())) == MSP_OK)
            ++rows;
        EXPECT_EQ(result, MSP_WRITE_ERROR);
        EXPECT_LT(rows, 10);
        EXPECT_EQ(msp_write(&p, row.data()), MSP_WRITE_ERROR) << "the indicator stays set";
        if (p.flags & MSP_OWN_MAP)
            std::free(p.line_map);
        std::fclose(file);
    }
}

TEST(WriterErrors, WriteErrorAtTheEnd)
{
    SKIP_WITHOUT_FULL_DEVICE();
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        SCOPED_TRACE(type);
        std::FILE* file = open_full_device();
        ASSERT_NE(file, nullptr);
        msp_params p = test::writer_params(file, type, 16, 2);
        ASSERT_EQ(msp_write_init(&p), MSP_OK);
        const std::uint8_t row[2] = {0x00, 0xFF};
        ASSERT_EQ(msp_write(&p, row), MSP_OK);
        ASSERT_EQ(msp_write(&p, row), MSP_OK);
        EXPECT_EQ(msp_write_end(&p), MSP_WRITE_ERROR) << "the flush fails";
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.line_map, nullptr);
        std::fclose(file);
    }
}

// A stream into memory whose n-th write or n-th seek fails with a chosen
// error, made with glibc's fopencookie: it shows the writer every failure
// of the system calls beneath a stream, at every point of a file.
#if defined(__GLIBC__)
class FaultyStream {
public:
    FaultyStream(int failing_write, int failing_seek, int error, bool buffered)
        : failing_write_(failing_write), failing_seek_(failing_seek), error_(error)
    {
        const cookie_io_functions_t functions = {nullptr, write, seek, nullptr};
        file_ = fopencookie(this, "wb", functions);
        if (file_ != nullptr && !buffered)
            std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    FaultyStream(const FaultyStream&) = delete;
    FaultyStream& operator=(const FaultyStream&) = delete;
    ~FaultyStream()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }

    std::FILE* file() const { return file_; }
    // What reached the "file" through the write calls that went through.
    const Bytes& data() const { return data_; }
    int writes() const { return writes_; }
    int seeks() const { return seeks_; }

private:
    static ssize_t write(void* cookie, const char* bytes, std::size_t n)
    {
        auto& s = *static_cast<FaultyStream*>(cookie);
        if (++s.writes_ == s.failing_write_) {
            errno = s.error_;
            return 0; // a cookie's way of failing (never negative)
        }
        if (s.data_.size() < s.position_ + n)
            s.data_.resize(s.position_ + n);
        std::copy(bytes, bytes + n, s.data_.begin() + static_cast<std::ptrdiff_t>(s.position_));
        s.position_ += n;
        return static_cast<ssize_t>(n);
    }

    static int seek(void* cookie, off64_t* offset, int whence)
    {
        auto& s = *static_cast<FaultyStream*>(cookie);
        if (++s.seeks_ == s.failing_seek_) {
            errno = s.error_;
            return -1;
        }
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(s.position_)
                                                  : static_cast<off64_t>(s.data_.size());
        s.position_ = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(s.position_);
        return 0;
    }

    int failing_write_;
    int failing_seek_;
    int error_;
    std::FILE* file_ = nullptr;
    Bytes data_;
    std::size_t position_ = 0;
    int writes_ = 0;
    int seeks_ = 0;
};

// Writes a whole image to the stream, stopping at the first result other
// than MSP_OK, which it returns (MSP_OK when every call succeeded).
int write_through(FaultyStream& stream, std::int16_t type, const std::vector<Bytes>& rows)
{
    msp_params p = test::writer_params(stream.file(), type, static_cast<std::uint16_t>(8 * rows.front().size()),
                                       static_cast<std::uint16_t>(rows.size()));
    int result = msp_write_init(&p);
    for (std::size_t r = 0; r < rows.size() && result == MSP_OK; ++r)
        result = msp_write(&p, rows[r].data());
    if (result == MSP_OK)
        result = msp_write_end(&p);
    if (p.flags & MSP_OWN_MAP)
        std::free(p.line_map);
    return result;
}

TEST(WriterErrors, EveryFailedWriteOrSeekIsAWriteErrorAndNoFileLooksComplete)
{
    // Rows that fill several buffers of the stream, and a last row that is
    // all white (no bytes in version 2).
    std::vector<Bytes> rows;
    for (std::size_t r = 0; r < 30; ++r) {
        Bytes row(800);
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint8_t>((i * 7 + r) % 251);
        rows.push_back(row);
    }
    rows.push_back(repeat(800, 0xFF));

    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        for (const bool buffered : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "type " << type << (buffered ? ", buffered" : ", unbuffered"));
            FaultyStream clean(0, 0, 0, buffered);
            ASSERT_NE(clean.file(), nullptr);
            ASSERT_EQ(write_through(clean, type, rows), MSP_OK);
            std::fflush(clean.file());
            const Bytes complete = clean.data();
            ASSERT_GT(clean.writes(), 2);
            ASSERT_GE(clean.seeks(), type == MSP_TYPE_PCX ? 1 : 2);

            for (const int error : {EIO, ENOSPC, EINTR, EFBIG}) {
                for (int n = 1; n <= clean.writes() + clean.seeks(); ++n) {
                    const bool write_fails = n <= clean.writes();
                    const int call = write_fails ? n : n - clean.writes();
                    SCOPED_TRACE(::testing::Message() << (write_fails ? "write " : "seek ") << call
                                                      << ", errno " << error);
                    FaultyStream stream(write_fails ? call : 0, write_fails ? 0 : call, error, buffered);
                    ASSERT_EQ(write_through(stream, type, rows), MSP_WRITE_ERROR);
                    std::fflush(stream.file()); // whatever is still buffered: the file as a kill would leave it
                    const Bytes& data = stream.data();
                    EXPECT_NE(data, complete);
                    if (type == MSP_TYPE_PCX) {
                        EXPECT_LT(data.size(), complete.size()) << "a PCX file cut short ends early";
                    } else if (data.size() >= msp_header::key_size) {
                        EXPECT_EQ(Bytes(data.begin(), data.begin() + msp_header::key_size),
                                  Bytes(msp_header::key_size, 0))
                            << "an MSP file that failed has no key";
                    }
                }
            }
        }
    }
}

TEST(WriterErrors, ASeekThatFailsForAPipeIsABadCallAnyOtherAWriteError)
{
    for (const auto& [error, expected] : {std::pair{ESPIPE, MSP_BAD_CALL}, std::pair{EIO, MSP_WRITE_ERROR}}) {
        SCOPED_TRACE(error);
        FaultyStream stream(0, 1, error, true);
        ASSERT_NE(stream.file(), nullptr);
        msp_params p = test::writer_params(stream.file(), MSP_TYPE_V2, 16, 2);
        EXPECT_EQ(msp_write_init(&p), expected);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.line_map, nullptr);
        std::fflush(stream.file());
        EXPECT_TRUE(stream.data().empty());
    }
}
#else

// fopencookie is glibc's.
TEST(WriterErrors, EveryFailedWriteOrSeekIsAWriteErrorAndNoFileLooksComplete)
{
    GTEST_SKIP() << "a stream that fails on a chosen call is made with glibc's fopencookie, which this C library "
                    "lacks";
}

TEST(WriterErrors, ASeekThatFailsForAPipeIsABadCallAnyOtherAWriteError)
{
    GTEST_SKIP() << "a stream that fails on a chosen call is made with glibc's fopencookie, which this C library "
                    "lacks";
}

#endif

TEST(WriterErrors, AStreamThatCannotBePositionedIsRefused)
{
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        SCOPED_TRACE(type);
        int fds[2];
#if defined(_WIN32)
        ASSERT_EQ(_pipe(fds, 4096, _O_BINARY), 0);
        std::FILE* file = _fdopen(fds[1], "wb");
#else
        ASSERT_EQ(pipe(fds), 0);
        std::FILE* file = fdopen(fds[1], "wb");
#endif
        ASSERT_NE(file, nullptr);
        msp_params p = test::writer_params(file, type, 16, 2);
        EXPECT_EQ(msp_write_init(&p), MSP_BAD_CALL);
        EXPECT_EQ(p.flags, 0);
        EXPECT_EQ(p.line_map, nullptr);
        std::fclose(file); // flushes whatever was written, and closes the pipe
        char byte;
        EXPECT_EQ(read(fds[0], &byte, 1), 0) << "nothing reached the pipe";
        close(fds[0]);
    }
}

} // namespace
} // namespace dotweave
