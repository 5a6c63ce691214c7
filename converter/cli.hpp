// The converter's command line: its own option scanner, the option
// settings and the usage text.
#pragma once

#include <cstdio>

#include "options.hpp"

namespace dotweave {

// State of the option scanner.
struct GetoptState {
    const char* optarg = nullptr;     // argument of the option just returned
    int optind = 1;                   // next argument to look at
    const char* switch_chars = "-";   // characters that open an option group
    const char* next_char = "";       // next letter of the open group
    bool end_reached = false;         // -1 has been returned
};

// The next option letter, '?' for an unknown letter or a missing argument,
// or -1 when the options are over.  Prints nothing.
int getopt(GetoptState& state, int argc, char* const argv[], const char* optstring);

// Fills the settings and both file names; a wrong command line ends in usage().
void parse_options(int argc, char* const argv[], Options& options, std::FILE* console);

// Banner and usage text on the console, then Stop(1).
[[noreturn]] void usage(std::FILE* console);

} // namespace dotweave
