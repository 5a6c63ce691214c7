// Fuzz target: the whole conversion of the input bytes as a PCL file, from
// the measuring pass to the completed bitmap, written to a temporary file.
// Every input must end in a complete conversion or a fatal stop (status 2);
// anything else aborts, and the sanitizers catch the rest.  A complete
// conversion has written every row and closed the writer, and an MSP file
// carries its key and is exactly as long as its header and map say.  The output format and
// polarity vary with the input's length, so all three writers are
// exercised.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../common/scratch.hpp"
#include "context.hpp"
#include "driver.hpp"
#include "stop.hpp"

namespace {

std::FILE* discard_console()
{
    static std::FILE* console = scratch::null_stream();
    return console;
}

// One temporary file, emptied for every input.
std::FILE* output_file()
{
    static std::FILE* out = [] {
        std::FILE* f = scratch::stream();
        static char buffer[16384];
        if (f != nullptr)
            std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        return f;
    }();
    return out;
}

// What a complete conversion leaves behind (see above).
bool complete(const dotweave::Converter& conv)
{
    const dotweave::msp_params& p = conv.rows.params;
    if (p.cur_row != p.height || (p.flags & dotweave::MSP_OPEN) != 0)
        return false;
    const std::int64_t file_size = scratch::size(conv.out);
    if (file_size < 0)
        return false;
    const auto size = static_cast<std::uint64_t>(file_size);
    namespace msp_header = dotweave::msp_header;
    char key[msp_header::key_size] = {};
    if (p.type != dotweave::MSP_TYPE_PCX &&
        (scratch::read_at(conv.out, msp_header::key, key, sizeof key) != static_cast<long long>(sizeof key) ||
         std::memcmp(key, p.type == dotweave::MSP_TYPE_V1 ? msp_header::key_v1 : msp_header::key_v2, sizeof key) != 0))
        return false;
    switch (p.type) {
    case dotweave::MSP_TYPE_V1:
        return size == msp_header::size + std::uint64_t{p.height} * p.row_bytes;
    case dotweave::MSP_TYPE_V2: {
        std::uint64_t expected = dotweave::msp_v2::map + 2 * std::uint64_t{p.height};
        for (std::uint16_t row = 0; row < p.height; ++row)
            expected += conv.rows.line_map[row];
        return size == expected;
    }
    default:
        return size >= dotweave::pcx_header::size + std::uint64_t{p.height}; // the header, and a byte or more a row
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = output_file();
    std::FILE* console = discard_console();
    if (out == nullptr || console == nullptr)
        return 0;
    std::rewind(out);
    std::clearerr(out);
    if (!scratch::truncate(out))
        return 0;

    static const std::int16_t formats[] = {2, 1, -1};
    dotweave::Converter conv;
    conv.options.out_format = formats[size % 3];
    conv.options.white_on_black = (size / 3) % 2 != 0;
    conv.options.width16 = (size / 6) % 2 != 0;
    conv.options.out_name = "fuzz.out";
    conv.console = console;
    conv.out = out;
    conv.in.open_memory(data, size);
    try {
        dotweave::convert(conv);
        if (!complete(conv))
            std::abort();
    } catch (const dotweave::Stop& stop) {
        // a fatal message: a clean end for bad input
        if (stop.status() != 2)
            std::abort();
    }
    conv.out = nullptr; // kept open for the next input
    return 0;
}
