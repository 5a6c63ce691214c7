// The converter's main sequence: command line, banner, files, the measuring
// pass, image set-up, the marking pass, then drawing passes until every row
// is written.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "context.hpp"

namespace dotweave {

// The whole program: every message goes to console.  Returns the exit
// status: 0 after a complete conversion, 1 after a wrong command line, 2
// after a fatal error.
int run_dotweave(int argc, char** argv, std::FILE* console);

// Opens options.in_name and creates options.out_name (which receives its
// default extension first); a failure is fatal.
void open_files(Converter& conv);

// Closes the input, then the output (flushing it); a failure to close the
// output is fatal.  Safe to call twice.
void close_files(Converter& conv);

// After a stop: closes both files without checking, and never throws.  A
// partly written output file stays as it is, flushed; an MSP file without
// its key.
void abandon_files(Converter& conv) noexcept;

// What a pass hook is told about a pass.
enum class PassEvent { start, end };

// Called just before each pass runs and just after it has run, with the
// pass's number; a benchmark times the passes with it.
using PassHook = std::function<void(PassEvent event, int pass_no)>;

// The passes, from the measuring pass to the completed output file, on the
// open streams, each one reported to hook when one is given.
void convert(Converter& conv, const PassHook& hook = {});

// Appends "." and ext to name unless its last component already has a dot.
void add_default_ext(std::string& name, const char* ext);

} // namespace dotweave
