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
#include "interpreter.hpp"
#include "row_store.hpp"
#include "stop.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Runs one pass; prints its number and time.
void timed_pass(dotweave::Converter& conv)
{
    const int pass = conv.interp.pass_no;
    const Clock::time_point start = Clock::now();
    dotweave::run_pass(conv);
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    std::printf("pass %d %.3f\n", pass, took.count());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT\n", argv[0]);
        return 1;
    }
    dotweave::Converter conv;
    conv.console = stderr;
    conv.options.quiet = true;
    conv.options.in_name = argv[1];
    conv.options.out_name = argv[2];
    try {
        dotweave::open_files(conv);
        conv.interp.pass_no = 1;
        timed_pass(conv);
        dotweave::image_setup(conv);
        timed_pass(conv);
        while (dotweave::flush_rows(conv))
            timed_pass(conv);
        dotweave::image_finish(conv);
        dotweave::close_files(conv);
    } catch (const dotweave::Stop& stop) {
        dotweave::close_files(conv);
        return stop.status();
    }
    return 0;
}
