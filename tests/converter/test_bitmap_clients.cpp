// Real clients read what the bitmap writer writes: images of known content
// go through the writer into files, and tests/e2e/check_bitmap.py decodes
// them with Pillow (MSP version 1, version 2, PCX) and netpbm's pcxtoppm
// (PCX), checks what the decoders do not look at, and compares every pixel
// with a PBM of the rows that were written.
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/scratch.hpp"
#include "bitmap_writer.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

namespace fs = std::filesystem;
using Row = std::vector<std::uint8_t>;

// Debian's own interpreter, which imports Debian's Pillow.
constexpr const char* python = "/usr/bin/python3";

struct Image {
    std::string name;
    std::uint16_t width;
    std::vector<Row> rows; // 1 bits for white, as the writer takes them
};

#if defined(_WIN32)
// The decoders run where the tests are built; under wine, and on Windows,
// the test program cannot start them.
#define SKIP_WITHOUT_CLIENTS()                                                                                \
    GTEST_SKIP() << "the decoders (Pillow, netpbm) are Linux programs that a Windows test program cannot "    \
                    "start; the windows stage compares these writers' files with the Linux build's, byte " \
                    "for byte"
#else
#define SKIP_WITHOUT_CLIENTS() static_cast<void>(0)
#endif

class ScratchDir {
public:
    ScratchDir() : path_(scratch::directory("bitmap-clients")) {}
    ~ScratchDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The pixel truth as a PBM, where 1 bits are black: the rows complemented.
bool write_truth(const fs::path& path, const Image& image)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf(file, "P4\n%u %zu\n", static_cast<unsigned>(image.width), image.rows.size());
    for (const Row& row : image.rows)
        for (std::uint8_t byte : row)
            std::putc(static_cast<std::uint8_t>(~byte), file);
    return std::fclose(file) == 0;
}

int write_bitmap(const fs::path& path, std::int16_t type, const Image& image)
{
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr)
        return -1;
    msp_params params = test::writer_params(file, type, image.width, static_cast<std::uint16_t>(image.rows.size()));
    int result = msp_write_init(&params);
    for (const Row& row : image.rows) {
        if (result != MSP_OK)
            break;
        result = msp_write(&params, row.data());
    }
    if (result == MSP_OK)
        result = msp_write_end(&params);
    std::fclose(file);
    return result;
}

// Runs the checking script; returns its exit status and sets its output.
int run_checker(const std::vector<std::string>& args, std::string& output)
{
    std::string command = std::string(python) + " '" PCLTOOLS_SOURCE_DIR "/tests/e2e/check_bitmap.py'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    command += " 2>&1";
#if defined(_WIN32)
    output = "cannot run " + command;
    return -1;
#else
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

const char* format_name(std::int16_t type)
{
    return type == MSP_TYPE_V1 ? "v1" : type == MSP_TYPE_V2 ? "v2" : "pcx";
}

Row random_row(std::mt19937& rng, std::size_t bytes)
{
    Row row(bytes);
    for (std::uint8_t& byte : row)
        byte = static_cast<std::uint8_t>(rng());
    return row;
}

// Sparse random dots on white, so that the version 2 encoding mixes runs
// and literal data, with random bits in the padding after the last pixel.
Row drawing_row(std::mt19937& rng, std::size_t bytes)
{
    Row row(bytes, 0xFF);
    for (std::uint8_t& byte : row)
        if (rng() % 6 == 0)
            byte = static_cast<std::uint8_t>(rng());
    row.back() = static_cast<std::uint8_t>(rng());
    return row;
}

// Rows that put the run boundaries of both encodings to work: runs of 4, 5,
// 62 to 64, 126, 127, 255 to 257 and 300 equal bytes, separated by others.
std::vector<Row> run_rows(std::size_t bytes)
{
    std::vector<Row> rows;
    for (std::uint8_t value : {0x00, 0xFF, 0xC0, 0x3F, 0xC5}) {
        Row row;
        std::uint8_t other = 0x11;
        for (std::size_t run : {4, 5, 62, 63, 64, 126, 127, 255, 256, 257, 300, 1, 2, 3}) {
            row.insert(row.end(), run, value);
            row.push_back(other++);
        }
        row.resize(bytes, value);
        rows.push_back(row);
    }
    return rows;
}

std::vector<Image> images_for(std::int16_t type)
{
    std::mt19937 rng(1234u + static_cast<unsigned>(type + 2));
    std::vector<std::uint16_t> widths;
    if (type == MSP_TYPE_PCX) {
        // PCX rows are whole 16-bit words: the converter passes multiples
        // of 16, and the writer takes any width with an even byte count.
        for (std::uint16_t w = 9; w <= 16; ++w)
            widths.push_back(w);
        for (std::uint16_t w = 25; w <= 32; ++w)
            widths.push_back(w);
        for (std::uint16_t w : {48, 160, 2560, 4800, 32752})
            widths.push_back(w);
    } else {
        for (std::uint16_t w = 1; w <= 40; ++w)
            widths.push_back(w);
        for (std::uint16_t w : {63, 101, 1001, 2551, 4800, 32767})
            widths.push_back(w);
    }

    std::vector<Image> images;
    for (std::uint16_t width : widths) {
        const std::size_t bytes = (width + 7u) / 8u;
        const std::string stem = "w" + std::to_string(width);
        Image mixed{stem + "-mixed", width, {}};
        for (int i = 0; i < 3; ++i)
            mixed.rows.push_back(random_row(rng, bytes));
        mixed.rows.push_back(Row(bytes, 0xFF));
        mixed.rows.push_back(Row(bytes, 0x00));
        for (int i = 0; i < 3; ++i)
            mixed.rows.push_back(drawing_row(rng, bytes));
        images.push_back(mixed);
        if (width % 7 == 0 || bytes >= 100) {
            images.push_back({stem + "-white", width, std::vector<Row>(5, Row(bytes, 0xFF))});
            images.push_back({stem + "-black", width, std::vector<Row>(4, Row(bytes, 0x00))});
        }
        if (bytes >= 600)
            images.push_back({stem + "-runs", width, run_rows(bytes)});
    }
    // Tall and narrow, one row, one pixel.
    images.push_back({"tall", 16, std::vector<Row>(3000, Row{0x0F, 0xF0})});
    images.push_back({"single-row", 16, {Row{0x5A, 0xA5}}});
    if (type != MSP_TYPE_PCX)
        images.push_back({"one-pixel", 1, {Row{0x00}}});
    return images;
}

void check_with_clients(std::int16_t type)
{
    ScratchDir dir;
    std::vector<std::string> args;
    for (const Image& image : images_for(type)) {
        const fs::path bitmap = dir.path() / (image.name + "." + format_name(type));
        const fs::path truth = dir.path() / (image.name + ".pbm");
        ASSERT_EQ(write_bitmap(bitmap, type, image), MSP_OK) << image.name;
        ASSERT_TRUE(write_truth(truth, image)) << image.name;
        args.insert(args.end(), {format_name(type), bitmap.string(), truth.string()});
    }
    std::string output;
    EXPECT_EQ(run_checker(args, output), 0) << output;
    EXPECT_EQ(output.find("FAIL"), std::string::npos) << output;
    EXPECT_NE(output.find("ok"), std::string::npos) << output;
}

TEST(BitmapClients, Version1)
{
    SKIP_WITHOUT_CLIENTS();
    check_with_clients(MSP_TYPE_V1);
}

TEST(BitmapClients, Version2)
{
    SKIP_WITHOUT_CLIENTS();
    check_with_clients(MSP_TYPE_V2);
}

TEST(BitmapClients, Pcx)
{
    SKIP_WITHOUT_CLIENTS();
    check_with_clients(MSP_TYPE_PCX);
}

// The check fails when the decoded pixels differ from the truth: one
// flipped pixel in the truth must be reported for every format.
TEST(BitmapClients, ADifferentPixelIsReported)
{
    SKIP_WITHOUT_CLIENTS();
    ScratchDir dir;
    for (std::int16_t type : {MSP_TYPE_V1, MSP_TYPE_V2, MSP_TYPE_PCX}) {
        SCOPED_TRACE(format_name(type));
        Image image{"image", 32, std::vector<Row>(4, Row{0xFF, 0x00, 0xF0, 0x0F})};
        const fs::path bitmap = dir.path() / (std::string("image.") + format_name(type));
        const fs::path truth = dir.path() / "truth.pbm";
        ASSERT_EQ(write_bitmap(bitmap, type, image), MSP_OK);
        image.rows[2][1] ^= 0x10;
        ASSERT_TRUE(write_truth(truth, image));
        std::string output;
        EXPECT_EQ(run_checker({format_name(type), bitmap.string(), truth.string()}, output), 1) << output;
        EXPECT_NE(output.find("1 pixels differ"), std::string::npos) << output;
    }
}

} // namespace
} // namespace dotweave
