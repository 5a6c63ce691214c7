// dotweave: renders the raster graphics of a PCL print file's first page
// into an MSP or PCX bitmap.  Every message goes to standard error.
#include <csignal>
#include <cstdio>

#include "driver.hpp"

int main(int argc, char** argv)
{
#if defined(SIGXFSZ)
    // A write past the file size limit (ulimit -f) would kill the process
    // without a word; ignored, the write fails with EFBIG and the run ends
    // with "Cannot write to output file", as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return dotweave::run_dotweave(argc, argv, stderr);
}
