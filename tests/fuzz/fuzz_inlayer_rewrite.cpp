// Runs the whole relativizer (head scan and rewrite, tail repair) on a
// temporary file made from the input, and checks what must hold for any
// file: the length never changes, nothing between the scanned head and the
// tail window is touched, a stop is always one of the two statuses, and a
// second run over a normally prepared file changes nothing.
//
// Input: byte 0 selects -X (bit 0) and -P (bit 1); with bit 2 set, byte 1
// times 64 zero bytes are put in the middle, so that short inputs also make
// files where head and tail lie far apart.  The rest is the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../relativizer/run_helper.hpp"

namespace {

RunResult run(const std::string& content, bool keep_x, bool push)
{
    std::vector<std::string> args{"inlayer", "FILE"};
    if (keep_x)
        args.emplace_back("-X");
    if (push)
        args.emplace_back("/P");
    return run_inlayer_on(content, args);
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

    const RunResult first = run(content, keep_x, push);
    const std::string& after = first.file;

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
        const RunResult second = run(after, keep_x, push);
        if (second.status != 0 || second.file != after)
            std::abort();
    }
    return 0;
}
