// dotweave: renders the raster graphics of a PCL print file's first page
// into an MSP or PCX bitmap.  Every message goes to standard error.
#include <cstdio>
#include <new>

#include "driver.hpp"
#include "messages.hpp"
#include "platform.hpp"

int main(int argc, char** argv)
{
    // A write past the file size limit (ulimit -f) must end the run with
    // "Cannot write to output file", as on a full disk, not silently.
    dotweave::platform::fail_oversized_writes();
    const dotweave::platform::Utf8Console console(stderr);
    try {
        const dotweave::platform::CommandLine words(argc, argv);
        return dotweave::run_dotweave(words.argc(), words.argv(), stderr);
    } catch (const std::bad_alloc&) {
        // Not even the command line could be held (on Windows it is copied).
        dotweave::print_out_of_memory(stderr);
        return 2;
    }
}
