// The command interpreter: one pass over the PCL input, executing the
// cursor-positioning and raster-graphics commands against the cursor model
// and handing every raster row to raster_row.
#pragma once

#include <cstdint>

#include "context.hpp"

namespace dotweave {

// One whole pass over the input.  Every pass starts from the same state and
// stops at the first form feed; pass_no goes up by one at its end.
void run_pass(Converter& conv);

// The value text of a sequence as a base-10 integer: sign honoured, stops at
// the first character that is not a digit, wraps modulo 2^32.
std::int32_t value_to_int(const char* text);

// The value text of a sequence (a sign, then digits with at most one '.')
// as the nearest double, the same on every platform (0 when it holds no
// digit).
double value_to_real(const char* text);

// Moves the cursor by v when the value text carries a sign, else sets it to v.
void set_x(Interpreter& st, std::int32_t v);
void set_y(Interpreter& st, std::int32_t v);

// Consumes n bytes of the input: seeks for 256 and more, reads fewer
// through the buffer, does nothing for n <= 0.  (Inline: every raster row
// that a pass does not draw is passed over with it.)
inline void skip_bytes(InputStream& in, std::int32_t n)
{
    if (n >= 256)
        in.seek(in.tell() + n);
    else if (n > 0)
        in.discard(n);
}

// The notes of pass 1 (silent with -q and in every later pass).
void note_ignored(Converter& conv);
void note_rule_pattern(Converter& conv);

// One parameterized sequence of group &, of group ( or ), of group *.
void do_amp_group(Converter& conv);
void do_paren_group(Converter& conv);
void do_star_group(Converter& conv);

} // namespace dotweave
