// dotweave: renders the raster graphics of a PCL print file's first page
// into an MSP or PCX bitmap.  Every message goes to standard error.
#include <cstdio>

#include "driver.hpp"

int main(int argc, char** argv)
{
    return dotweave::run_dotweave(argc, argv, stderr);
}
