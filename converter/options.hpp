// The converter's settings from its command line.
#pragma once

#include <cstdint>
#include <string>

namespace dotweave {

struct Options {
    std::int16_t out_format = 2; // 1 = MSP version 1, 2 = MSP version 2, -1 = PCX
    bool quiet = false;          // -q
    bool white_on_black = false; // -r
    bool width16 = false;        // -w
    std::string in_name;
    std::string out_name;        // receives its default extension when the files are opened
};

} // namespace dotweave
