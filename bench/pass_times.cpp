// Times the passes of one conversion, run through the converter's library
// as the program runs it: prints the milliseconds of the measuring pass, of
// the marking pass, and of every drawing pass (the interpreter reading the
// whole input, drawing only the band of rows that hold a buffer), one line
// each:
//
//     pass 1 2.81
//     pass 2 0.70
//     pass 3 0.95
//     ...
//
// Used by bench.py --passes.  Usage: dotweave_pass_times INPUT OUTPUT
#include <chrono>
#include <cstdio>

#include "context.hpp"
#include "driver.hpp"
#include "stop.hpp"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 1;
    }
    using Clock = std::chrono::steady_clock;
    dotweave::Converter conv;
    conv.console = stderr;
    conv.options.quiet = true;
    conv.options.in_name = argv[1];
    conv.options.out_name = argv[2];
    Clock::time_point start;
    // The time of each pass alone, from just before it to just after it.
    const auto timed = [&](dotweave::PassEvent event, int pass) {
        if (event == dotweave::PassEvent::start) {
            start = Clock::now();
            return;
        }
        const std::chrono::duration<double, std::milli> took = Clock::now() - start;
        std::printf("pass %d %.3f\n", pass, took.count());
    };
    try {
        dotweave::open_files(conv);
        dotweave::convert(conv, timed);
        dotweave::close_files(conv);
    } catch (const dotweave::Stop& stop) {
        dotweave::abandon_files(conv);
        return stop.status();
    }
    return 0;
}
