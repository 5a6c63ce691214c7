// The row store: one state byte and one buffer pointer per output row, a
// band of row buffers within a fixed budget, and the writing of finished
// rows, strictly from the top row down, through the bitmap writer.  The
// driver sets the image up after the measuring pass, flushes rows after
// every later pass and finishes the image; the raster rows look their
// output rows up; the interpreter shows the progress.
//
// How a writer result becomes a message is declared in row_store_detail.hpp
// for row_store.cpp and its tests.
#pragma once

#include <cstdint>

#include "context.hpp"

namespace dotweave {

// After the measuring pass: sizes the image from the extent, opens the
// writer, creates the row tables.
void image_setup(Converter& conv);

// The buffer of output row `row` in a drawing pass when the row owns one,
// else null.  In the marking pass it marks the row as needed and returns
// null.  Rows outside the image have no buffer and are never marked.
// Called for every output row of every raster row in every pass: inline.
inline std::uint8_t* row_lookup(Converter& conv, std::int64_t row)
{
    RowStore& rows = conv.rows;
    if (!rows.row_state || row < 0 || row >= rows.params.height)
        return nullptr;
    const auto i = static_cast<std::size_t>(row);
    if (conv.interp.phase() == Phase::mark) {
        rows.row_state[i] = ROW_NEEDED;
        return nullptr;
    }
    if (rows.row_state[i] == ROW_READY)
        return rows.row_buffer[i].get();
    return nullptr;
}

// After the marking pass and after every drawing pass: writes every
// finished row in order and lends buffers to the next needed rows (see
// row_store.cpp for the two steps and their invariant).  True while rows
// with graphics remain to be drawn.
bool flush_rows(Converter& conv);

// Completes the output file after the last row.
void image_finish(Converter& conv);

// Share of the output rows written so far, in percent, truncated.
int progress_percent(const RowStore& rows);

} // namespace dotweave
