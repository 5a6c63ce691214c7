// Runs the whole relativizer (head scan and rewrite, tail repair) on a
// temporary file made from the input, and checks what must hold for any
// file: the length never changes, nothing between the scanned head and the
// tail window is touched, a stop is always one of the two statuses, and a
// second run over a normally prepared file changes nothing.
//
// Input: byte 0 selects -X (bit 0) and -P (bit 1); with bit 2 set, byte 1
// times 64 zero bytes are put in the middle, so that short inputs also make
// files where head and tail lie far apart.  The rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "program.hpp"
#include "stop.hpp"

namespace {

std::string temp_path()
{
    static std::string path = [] {
        char name[] = "/tmp/fuzz_inlayer_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        std::abort();
}

std::string read_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        std::abort();
    std::string bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

struct Outcome {
    int status;
    std::string text;
};

Outcome run(const std::string& path, bool keep_x, bool push)
{
    inlayer::Params params;
    params.words = {"inlayer", path};
    if (keep_x)
        params.words.emplace_back("-X");
    if (push)
        params.words.emplace_back("/P");
    char* text = nullptr;
    std::size_t size = 0;
    inlayer::Console con;
    con.out = open_memstream(&text, &size);
    Outcome out{};
    try {
        out.status = inlayer::run_inlayer(con, std::move(params));
    } catch (const inlayer::Stop& stop) {
        out.status = stop.status();
    }
    std::fclose(con.out);
    out.text.assign(text, size);
    std::free(text);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool keep_x = (data[0] & 1) != 0;
    const bool push = (data[0] & 2) != 0;
    std::string content(reinterpret_cast<const char*>(data) + 2, size - 2);
    if ((data[0] & 4) != 0)
        content.insert(content.size() / 2, static_cast<std::size_t>(data[1]) * 64, '\0');

    const std::string path = temp_path();
    write_file(path, content);
    const Outcome first = run(path, keep_x, push);
    const std::string after = read_file(path);

    if (first.status != 0 && first.status != inlayer::EXIT_FATAL)
        std::abort();
    if (after.size() != content.size())
        std::abort();
    const std::size_t n = content.size();
    const std::size_t head_end = n > 20 ? std::min<std::size_t>(2500, n - 20) : 0;
    const std::size_t tail_pos = n > 249 ? n - 249 : 0;
    for (std::size_t i = head_end; i < tail_pos; ++i)
        if (after[i] != content[i])
            std::abort();
    if (first.status != 0 && first.text.find("END GRAPHICS") == std::string::npos && after != content)
        std::abort(); // every stop before the tail leaves the file as it was

    // A file prepared without trouble at its start command, with head and
    // tail apart, is its own result.
    if (first.status == 0 && n >= 2500 + 249 && first.text.find("START GRAPHICS") == std::string::npos) {
        const Outcome second = run(path, keep_x, push);
        if (second.status != 0 || read_file(path) != after)
            std::abort();
    }
    return 0;
}
