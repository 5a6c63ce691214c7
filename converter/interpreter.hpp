// The command interpreter: one pass over the PCL input, executing the
// cursor-positioning and raster-graphics commands against the cursor model
// and handing every raster row to raster_row.  The driver runs the passes;
// the raster rows pass their data over with skip_bytes.
//
// The conversion of value texts is declared in interpreter_detail.hpp for
// interpreter.cpp and its tests.
#pragma once

#include <cstdint>

#include "context.hpp"

namespace dotweave {

// One whole pass over the input.  Every pass starts from the same state and
// stops at the first form feed; pass_no goes up by one at its end.
void run_pass(Converter& conv);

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

} // namespace dotweave
