#include "messages.hpp"

#include <cstdarg>

#include "stop.hpp"

namespace dotweave {

void say(std::FILE* console, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(console, format, args);
    va_end(args);
    std::fflush(console);
}

void show_banner(std::FILE* console)
{
    say(console, "dotweave %s -- PCL raster graphics to MSP and PCX bitmaps, free software\n", program_version);
}

// The console is standard error in the program, unbuffered or with a
// static buffer (see platform.hpp): the message is formatted on the stack
// and written at once, with nothing from the heap.
void fatal(std::FILE* console, const char* format, ...)
{
    std::fputs("\n*** ", console);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(console, format, args);
    va_end(args);
    say(console, "\n");
    stop_run(2);
}

void print_out_of_memory(std::FILE* console) noexcept
{
    say(console, "\n*** Out of memory\n");
}

void out_of_memory(std::FILE* console)
{
    print_out_of_memory(console);
    stop_run(2);
}

} // namespace dotweave
