#include "row_store.hpp"
#include "row_store_detail.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "messages.hpp"
#include "wrap.hpp"

namespace dotweave::detail {

void check_writer(Converter& conv, int result, const char* operation)
{
    switch (result) {
    case MSP_OK:
        return;
    case MSP_WRITE_ERROR:
        fatal(conv.console, "Cannot write to output file `%s'", conv.options.out_name.c_str());
    case MSP_NO_MEMORY:
        out_of_memory(conv.console);
    default:
        fatal(conv.console, "Unexpected error returned by %s", operation);
    }
}

} // namespace dotweave::detail

namespace dotweave {

namespace {

using detail::check_writer;

template <typename T>
std::unique_ptr<T[]> allocate(std::size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

// Complements n bytes in place.
void invert_bytes(std::uint8_t* buffer, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        buffer[k] = static_cast<std::uint8_t>(~buffer[k]);
}

// Writes the row at next_row from buffer, or the blank row for null.
void put_row(Converter& conv, std::uint8_t* buffer)
{
    RowStore& rows = conv.rows;
    const std::uint8_t* row = rows.blank_row.get();
    if (buffer != nullptr) {
        // Drawn dots are set bits; in the file a set bit is white.
        if (!conv.options.white_on_black)
            invert_bytes(buffer, rows.params.row_bytes);
        row = buffer;
    }
    check_writer(conv, msp_write(&rows.params, row), "msp_write");
    ++rows.next_row;
}

} // namespace

void image_setup(Converter& conv)
{
    const Extent& e = conv.extent;
    RowStore& rows = conv.rows;

    // One blank column and row beyond the last dot.  Without graphics the
    // start values wrap to a difference of 2 units: a 2 x 2 image.  Rows
    // that reach backwards (a negative resolution) can leave the last edge
    // before the first; such an image is one pixel across or down, never
    // zero, which no bitmap format can hold.
    std::int32_t width = wrap_sub(e.max_x, e.min_x) / UNITS_PER_DOT + 2;
    std::int32_t height = wrap_sub(e.max_y, e.min_y) / UNITS_PER_DOT + 2;
    if (width < 1)
        width = 1;
    if (height < 1)
        height = 1;
    if (width > msp_max_width || height > msp_max_height)
        fatal(conv.console, "Graphics image too large (%ldx%ld)", static_cast<long>(width),
              static_cast<long>(height));

    // PCX rows must be an even number of bytes; -w asks for the same.  The
    // widened width may exceed what the writer takes: it then refuses it.
    if (conv.options.width16 || conv.options.out_format == MSP_TYPE_PCX)
        width = (width + 15) & ~15;

    msp_params& params = rows.params;
    params = msp_params{};
    params.file = conv.out;
    params.width = static_cast<std::uint16_t>(width);
    params.height = static_cast<std::uint16_t>(height);
    params.x_res = 300;
    params.y_res = 300;
    params.type = conv.options.out_format;
    // The store supplies the version 2 map, so that it owns every block of
    // the run, also when a fatal error ends the run before msp_write_end.
    params.line_map = nullptr;
    rows.line_map.reset();
    if (params.type == MSP_TYPE_V2) {
        rows.line_map = allocate<std::uint16_t>(params.height);
        if (!rows.line_map)
            out_of_memory(conv.console);
        params.line_map = rows.line_map.get();
    }
    check_writer(conv, msp_write_init(&params), "msp_write_init");

    const std::size_t n_rows = params.height;
    rows.row_buffer = allocate<std::unique_ptr<std::uint8_t[]>>(n_rows);
    if (!rows.row_buffer)
        out_of_memory(conv.console);
    rows.blank_row = allocate<std::uint8_t>(params.row_bytes);
    if (!rows.blank_row)
        out_of_memory(conv.console);
    rows.row_state = allocate<std::uint8_t>(n_rows); // all ROW_EMPTY
    if (!rows.row_state)
        out_of_memory(conv.console);

    rows.next_row = 0;
    std::memset(rows.blank_row.get(), conv.options.white_on_black ? 0x00 : 0xFF, params.row_bytes);
}

// flush_rows works in two steps.
//
//  1. Write.  From next_row on, every finished row is written in order: a
//     row without graphics as the blank row, a drawn row from its buffer,
//     which is free from then on.  The first row that still waits for a
//     buffer, or the end of the image, ends the step.
//  2. Lend.  The rows that wait for a buffer get, in row order, the buffers
//     freed in step 1, in the order of the rows that held them, and then,
//     in the step after the marking pass only, new ones while their total
//     stays below ROW_BUDGET.  The first waiting row that gets none ends the
//     step.  A new buffer that cannot be had is "Out of memory" when it
//     would have been the first; after that it only ends the lending.
//     Freed buffers that no row took are released.
//
// Invariant: the rows that hold a buffer all lie before every row that
// waits for one, since buffers are lent in row order from the first
// unwritten row on and rows are written in row order.  So step 1 meets
// every drawn row at next_row, and a row that gets its buffer in step 2
// lies beyond every row step 1 wrote: it is written only after the pass
// that draws it.  A drawn row beyond a waiting one would break this: it
// stops the run with "Internal error 1".  Which row gets which buffer
// follows from the row order alone: the k-th drawn row that step 1 writes
// passes its buffer to the k-th waiting row.
bool flush_rows(Converter& conv)
{
    RowStore& rows = conv.rows;
    const std::uint32_t height = rows.params.height;
    const std::uint32_t row_bytes = rows.params.row_bytes;
    std::uint8_t* const state = rows.row_state.get();

    // Step 1: write.  A written row keeps its buffer until step 2 takes it.
    const std::uint32_t first_written = rows.next_row;
    while (rows.next_row < height) {
        const std::uint32_t r = rows.next_row;
        if (state[r] == ROW_EMPTY) {
            put_row(conv, nullptr);
        } else if (state[r] == ROW_READY) {
            state[r] = ROW_WRITTEN;
            put_row(conv, rows.row_buffer[r].get());
        } else {
            break;
        }
    }
    const std::uint32_t end_written = rows.next_row;
    if (std::memchr(state + end_written, ROW_READY, height - end_written) != nullptr)
        fatal(conv.console, "Internal error 1");

    // Step 2: lend.
    const bool may_allocate = conv.interp.finished_phase() == Phase::mark;
    std::int32_t allocated = 0;
    std::uint32_t freed = first_written; // the next written row whose buffer may be lent
    bool any = false;
    for (std::uint32_t r = end_written; r < height; ++r) {
        if (state[r] != ROW_NEEDED)
            continue;
        any = true;
        std::unique_ptr<std::uint8_t[]> buffer;
        while (!buffer && freed < end_written)
            buffer = std::move(rows.row_buffer[freed++]);
        if (!buffer && may_allocate && allocated + static_cast<std::int32_t>(row_bytes) < ROW_BUDGET) {
            buffer.reset(new (std::nothrow) std::uint8_t[row_bytes]);
            if (!buffer && allocated == 0)
                out_of_memory(conv.console);
            allocated += static_cast<std::int32_t>(row_bytes);
        }
        if (!buffer)
            break;
        std::memset(buffer.get(), 0x00, row_bytes);
        state[r] = ROW_READY;
        rows.row_buffer[r] = std::move(buffer);
    }
    for (; freed < end_written; ++freed)
        rows.row_buffer[freed].reset();
    return any;
}

void image_finish(Converter& conv)
{
    check_writer(conv, msp_write_end(&conv.rows.params), "msp_write_end");
}

int progress_percent(const RowStore& rows)
{
    if (rows.params.height == 0)
        return 0;
    return static_cast<int>(rows.next_row * 100.0 / rows.params.height);
}

} // namespace dotweave
