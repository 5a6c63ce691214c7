// The tail of a PCL file: everything behind the last end-graphics command
// (ESC * r B) becomes 00, a form feed right in front of it too, and with -P
// a POP follows it when the head got its PUSH.  The tail keeps its length.
#pragma once

#include <cstdint>
#include <string>

#include "console.hpp"

namespace inlayer {

struct Inlayer;

// The window reaches 249 bytes back from the end of the file; 250 are
// asked for, so a file of at least 249 bytes yields exactly 249.
inline constexpr std::int32_t TAIL_WANTED = 250;

// Edits the window in place; prints the warnings.  Returns the 1-based
// index of the last ESC * r B in the window, 0 when there is none (the
// window is then unchanged).
std::int32_t edit_tail_window(Console& con, std::string& window, bool place_pop);

// Reads the window, edits it and writes it back whole; stops with the
// end-missing error (after closing the file) when there is no end command.
void repair_tail(Inlayer& run, bool push_set);

} // namespace inlayer
