// Helpers shared by the converter's unit tests: console capture, argument
// vectors, temporary files, PCL builders, a writer record, pass 1 on its own
// and an in-memory conversion whose MSP version 1 output is read back into
// rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../common/captured_stream.hpp"
#include "../common/scratch.hpp"
#include "context.hpp"
#include "driver.hpp"
#include "interpreter.hpp"
#include "messages.hpp"
#include "stop.hpp"

namespace dotweave::test {

using Bytes = std::vector<std::uint8_t>;

// A console stream whose text the test reads back (NUL bytes included).
using Console = CapturedStream;

// The banner as the program prints it.
inline std::string banner()
{
    Console console;
    show_banner(console.file());
    return console.text();
}

// An argument vector with the program name in front, as main gets it.
class Args {
public:
    explicit Args(std::vector<std::string> words) : words_(std::move(words))
    {
        words_.insert(words_.begin(), "dotweave");
        for (std::string& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// A file in the temporary directory with the given content, removed with
// the object.
class TempFile {
public:
    explicit TempFile(const std::string& content = "")
    {
        std::string name = (std::filesystem::temp_directory_path() / "dotweave-test-XXXXXX").string();
        const int fd = ::mkstemp(name.data());
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            ::close(fd);
        name_ = name;
        std::FILE* f = std::fopen(name_.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
            EXPECT_EQ(std::fclose(f), 0);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { std::remove(name_.c_str()); }

    const std::string& name() const { return name_; }
    void truncate(std::int64_t size) const
    {
        std::error_code error;
        std::filesystem::resize_file(name_, static_cast<std::uintmax_t>(size), error);
        ASSERT_FALSE(error) << error.message();
    }
    void append(const std::string& more) const
    {
        std::FILE* f = std::fopen(name_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fwrite(more.data(), 1, more.size(), f);
        std::fclose(f);
    }
    // Overwritten in place and then cut to size: truncating a file to
    // nothing and writing it again makes ext4 flush it to the disk on close.
    void rewrite(const std::string& content) const
    {
        std::FILE* f = std::fopen(name_.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        truncate(static_cast<std::int64_t>(content.size()));
    }

private:
    std::string name_;
};

// ESC and the characters of text, blanks dropped: esc("* t 300 R").
inline std::string esc(const std::string& text)
{
    std::string out = "\x1b";
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

inline std::string bytes(std::initializer_list<int> list)
{
    std::string out;
    for (int b : list)
        out += static_cast<char>(b);
    return out;
}

inline std::string bytes(const Bytes& list) { return std::string(list.begin(), list.end()); }

// ESC * b # W with these data bytes.
inline std::string raster(const std::string& data)
{
    return esc("* b " + std::to_string(data.size()) + " W") + data;
}

// The bitmap a conversion wrote (MSP version 1), rows as stored: a set bit
// is white unless -r was given.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<Bytes> rows;

    // Dot at (x, y) drawn, for a conversion without -r.
    bool black(int x, int y) const { return (rows.at(y).at(x / 8) & (0x80 >> (x % 8))) == 0; }
    // Rows as strings of '#' (drawn) and '.', for a conversion without -r.
    std::vector<std::string> picture() const
    {
        std::vector<std::string> out;
        for (int y = 0; y < height; ++y) {
            std::string line;
            for (int x = 0; x < width; ++x)
                line += black(x, y) ? '#' : '.';
            out.push_back(line);
        }
        return out;
    }
};

struct Result {
    int status = -1;    // 0, or the status of the Stop
    std::string console;
    Bytes file;         // the whole output file
    Image image;        // read from file when status is 0 and the format is MSP 1
    int passes = 0;     // passes run (pass_no - 1)
};

inline Bytes read_stream(std::FILE* f)
{
    Bytes out;
    std::fflush(f);
    std::rewind(f);
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

inline Image decode_msp1(const Bytes& file)
{
    Image image;
    if (file.size() < 32)
        return image;
    image.width = file[4] | file[5] << 8;
    image.height = file[6] | file[7] << 8;
    const std::size_t row_bytes = (static_cast<std::size_t>(image.width) + 7) / 8;
    for (int y = 0; y < image.height; ++y) {
        const std::size_t at = 32 + y * row_bytes;
        if (at + row_bytes > file.size())
            break;
        image.rows.emplace_back(file.begin() + at, file.begin() + at + row_bytes);
    }
    return image;
}

// A writer record for a width x height image at 300 dpi on file.
inline msp_params writer_params(std::FILE* file, std::int16_t type, std::uint16_t width, std::uint16_t height)
{
    msp_params params;
    params.file = file;
    params.type = type;
    params.width = width;
    params.height = height;
    params.x_res = 300;
    params.y_res = 300;
    return params;
}

inline Options msp1(bool quiet = true)
{
    Options o;
    o.out_format = 1;
    o.quiet = quiet;
    o.out_name = "out.msp";
    return o;
}

// Runs the passes over pcl in memory, the output going to a temporary file
// (or to `out` when given, which the caller closes).
inline Result convert_memory(const std::string& pcl, Options options = msp1(), std::FILE* out = nullptr)
{
    Result result;
    Console console;
    Converter conv;
    conv.options = options;
    conv.console = console.file();
    conv.in.open_memory(reinterpret_cast<const std::uint8_t*>(pcl.data()), pcl.size());
    conv.out = out != nullptr ? out : scratch::stream();
    try {
        convert(conv);
        result.status = 0;
    } catch (const Stop& stop) {
        result.status = stop.status();
    }
    if (out == nullptr) {
        result.file = read_stream(conv.out);
        std::fclose(conv.out);
    }
    result.console = console.text();
    result.passes = conv.interp.pass_no - 1;
    if (result.status == 0 && options.out_format == 1)
        result.image = decode_msp1(result.file);
    return result;
}

// Pass 1 over a PCL text, the state left for inspection.
struct Pass1 {
    Console console;
    Converter conv;
    std::string pcl;
    int status = 0;

    explicit Pass1(std::string text, bool quiet = false) : pcl(std::move(text))
    {
        conv.options.quiet = quiet;
        conv.console = console.file();
        conv.in.open_memory(reinterpret_cast<const std::uint8_t*>(pcl.data()), pcl.size());
        conv.interp.pass_no = 1;
        try {
            run_pass(conv);
        } catch (const Stop& stop) {
            status = stop.status();
        }
    }
    const Interpreter& st() const { return conv.interp; }
};

} // namespace dotweave::test
