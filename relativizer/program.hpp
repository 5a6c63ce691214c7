// inlayer's main sequence: help, banner, command line, opening the file,
// head and tail, closing, report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "console.hpp"
#include "file_check.hpp"
#include "file_lib.hpp"
#include "params.hpp"

namespace inlayer {

inline constexpr std::int32_t PCL_BUFFER_SIZE = 60000;

// The state of one run, shared by the head scan and the tail repair.
struct Inlayer {
    Inlayer(Console& console, Params command_line) : con(console), params(std::move(command_line)) {}

    Console& con;
    Params params;
    Stopwatch timer;
    bool help_mode = false;
    std::string file_name;
    FILE_REC file;
    FILE_STATUS status = 0;
    std::int32_t pcl_size = 0;

    // The check after every file operation: silent on success, otherwise
    // the report and a fatal stop.
    void check(std::string_view key, std::string_view name) { FILE_CHECK(con, key, name, status, 0); }

    // Whether -X or -P was given; asked anew each time it matters.
    bool switch_given(char letter) const { return !Param_Named(params, letter).empty(); }
};

// Runs the program over its command line.  Returns the exit status of a
// complete run (0), or 2 after memory ran out (reported as the library
// reports it); every other early stop throws Stop.
int run_inlayer(Console& con, Params params);

// Assigns and opens the file named by the command line and takes its size
// (pcl_size); stops on failure.
void open_pcl_file(Inlayer& run);

// The file is locked against other programs that lock, but one that does
// not may still cut or extend it.  Every step that may write to the file
// checks first that it still has the length it had at the opening, and
// otherwise stops with an error of its own, writing nothing more: the file
// never changes its length through this program, and a tail is never
// written at an end that has moved.
void check_length_unchanged(Inlayer& run);

// Writes back every change and closes the file, after checking its length.
void close_pcl_file(Inlayer& run);

// The whole program on its command line, as main runs it: holds the
// memory reserve for the way out (see stop.hpp), runs, and turns every stop
// into the exit status.
int run_command(Console& con, int argc, const char* const* argv);

// For memory that runs out before the command line is even read: the
// banner, the subtitle and the out-of-memory stop, without a file name.
// Allocates nothing.  Returns the exit status.
int report_no_memory(Console& con);

// The banner line, without its line break.
std::string_view banner();

} // namespace inlayer
