// The row store: one state byte and one buffer pointer per output row, a
// band of row buffers within a fixed budget, and the writing of finished
// rows, strictly from the top row down, through the bitmap writer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context.hpp"

namespace dotweave {

// After pass 1: sizes the image from the extent, opens the writer, creates
// the row tables.
void image_setup(Converter& conv);

// The buffer of output row `row` in a drawing pass when the row owns one,
// else null.  In the marking pass it marks the row as needed and returns
// null.  Rows
// outside the image have no buffer and are never marked.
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

// After the marking pass and after every drawing pass: writes every finished row in
// order and hands buffers to the next needed rows.  True while rows with
// graphics remain to be drawn.
bool flush_rows(Converter& conv);

// Writes the row at next_row from buffer, or the blank row for null.
void put_row(Converter& conv, std::uint8_t* buffer);

// Completes the output file after the last row.
void image_finish(Converter& conv);

// Returns for MSP_OK; any other writer result ends the run with its
// message.  operation names the writer call ("msp_write_init", ...).
void check_writer(Converter& conv, int result, const char* operation);

// Complements n bytes in place.
void invert_bytes(std::uint8_t* buffer, std::size_t n);

// Share of the output rows written so far, in percent, truncated.
int progress_percent(const RowStore& rows);

} // namespace dotweave
