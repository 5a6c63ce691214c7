// Fuzz target: the whole conversion of the input bytes as a PCL file, from
// the measuring pass to the completed bitmap, written to a temporary file.
// Every input must end in a complete conversion or a fatal stop; the
// sanitizers catch everything else.  The output format and polarity vary
// with the input's length, so all three writers are exercised.
#include <cstdint>
#include <cstdio>
#include <unistd.h>

#include "context.hpp"
#include "driver.hpp"
#include "stop.hpp"

namespace {

std::FILE* discard_console()
{
    static std::FILE* console = std::fopen("/dev/null", "w");
    return console;
}

// One temporary file, emptied for every input.
std::FILE* output_file()
{
    static std::FILE* out = [] {
        std::FILE* f = std::tmpfile();
        static char buffer[16384];
        if (f != nullptr)
            std::setvbuf(f, buffer, _IOFBF, sizeof buffer);
        return f;
    }();
    return out;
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
    if (::ftruncate(::fileno(out), 0) != 0)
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
    } catch (const dotweave::Stop&) {
        // a fatal message: a clean end for bad input
    }
    conv.out = nullptr; // kept open for the next input
    return 0;
}
