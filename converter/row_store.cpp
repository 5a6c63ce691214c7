#include "row_store.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "messages.hpp"
#include "wrap.hpp"

namespace dotweave {

namespace {

template <typename T>
std::unique_ptr<T[]> allocate(std::size_t n)
{
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

} // namespace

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
    if (width > 32767 || height > 16383)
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

bool flush_rows(Converter& conv)
{
    RowStore& rows = conv.rows;
    const std::uint32_t height = rows.params.height;
    const std::uint32_t row_bytes = rows.params.row_bytes;
    std::uint32_t i = rows.next_row;
    std::uint32_t j = rows.next_row;
    bool any = false;
    std::int32_t allocated = 0;
    // Only the step after the marking pass takes new buffers; every later
    // step passes on those of the rows it writes.
    const bool may_allocate = conv.interp.finished_phase() == Phase::mark;
    // The rows that get a buffer in this step lie in [first_new, end_new).
    std::uint32_t first_new = height;
    std::uint32_t end_new = 0;

    while (i < height || j < height) {
        std::unique_ptr<std::uint8_t[]> buffer;

        // Writing sweep: blank rows at next_row, and at most one drawn row.
        while (i < height) {
            const std::uint8_t state = rows.row_state[i];
            if (state == ROW_EMPTY) {
                if (i == rows.next_row)
                    put_row(conv, nullptr);
                ++i;
            } else if (state == ROW_READY) {
                rows.row_state[i] = ROW_WRITTEN;
                buffer = std::move(rows.row_buffer[i]);
                if (i != rows.next_row)
                    fatal(conv.console, "Internal error 1");
                put_row(conv, buffer.get());
                ++i;
                break;
            } else {
                ++i;
            }
        }

        // Hand-out: the written row's buffer, or in the step after the
        // marking pass a new one, goes to the next needed row.
        if (j < height) {
            while (j < height && rows.row_state[j] != ROW_NEEDED)
                ++j;
            if (j == height)
                continue;
            any = true;
            if (!buffer && may_allocate &&
                allocated + static_cast<std::int32_t>(row_bytes) < ROW_BUDGET) {
                buffer.reset(new (std::nothrow) std::uint8_t[row_bytes]);
                if (!buffer && allocated == 0)
                    out_of_memory(conv.console);
                allocated += static_cast<std::int32_t>(row_bytes);
            }
            if (!buffer) {
                i = j = height;
            } else {
                std::memset(buffer.get(), 0x00, row_bytes);
                rows.row_state[j] = ROW_NEW;
                rows.row_buffer[j] = std::move(buffer);
                first_new = std::min(first_new, j);
                end_new = j + 1;
                ++j;
            }
        }
        // A buffer that found no row is dropped here.
    }

    for (std::uint32_t r = first_new; r < end_new; ++r) {
        if (rows.row_state[r] == ROW_NEW)
            rows.row_state[r] = ROW_READY;
    }
    return any;
}

void image_finish(Converter& conv)
{
    check_writer(conv, msp_write_end(&conv.rows.params), "msp_write_end");
}

void invert_bytes(std::uint8_t* buffer, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        buffer[k] = static_cast<std::uint8_t>(~buffer[k]);
}

int progress_percent(const RowStore& rows)
{
    if (rows.params.height == 0)
        return 0;
    return static_cast<int>(rows.next_row * 100.0 / rows.params.height);
}

} // namespace dotweave
