// Console messages of the converter: the lines it shows, the banner and the
// fatal stop.
// Everything the converter prints goes to the console stream it is given
// (standard error in the program), never to standard output.
#pragma once

#include <cstdio>

namespace dotweave {

inline constexpr const char* program_version = "1.0";

// Writes the formatted text, which ends a message line, and flushes the
// stream: the console shows the converter's messages a line at a time, also
// where it is buffered (see platform.hpp).  Takes nothing from the heap.
void say(std::FILE* console, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One line: name, version and a short notice.
void show_banner(std::FILE* console);

// Prints "\n*** ", the formatted message and "\n", then throws Stop(2).
[[noreturn]] void fatal(std::FILE* console, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Prints "Out of memory" as fatal() prints its message, without stopping:
// for the ways out that cannot throw.  Takes nothing from the heap.
void print_out_of_memory(std::FILE* console) noexcept;

// fatal() with "Out of memory": print_out_of_memory, then Stop(2).
[[noreturn]] void out_of_memory(std::FILE* console);

} // namespace dotweave
