// The state of one conversion run, in a few small structs: the settings,
// the interpreter's cursor model, the extent of the graphics, the row store
// and the two streams.  One Converter lives for one run; every piece of the
// converter works on the parts of it that it owns.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "bitmap_writer.hpp"
#include "input_stream.hpp"
#include "options.hpp"
#include "pcl_token.hpp"

namespace dotweave {

// Internal positions are in 1/72000 inch.
inline constexpr std::int32_t UNITS_PER_DOT = 240;        // 1/300 inch
inline constexpr std::int32_t UNITS_PER_DECIPOINT = 100;  // 1/720 inch
inline constexpr std::int32_t UNITS_PER_VMI_STEP = 1500;  // 1/48 inch
inline constexpr std::int32_t UNITS_PER_HMI_STEP = 600;   // 1/120 inch

inline constexpr int POS_STACK_MAX = 100;

struct Position {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The phases of a run, in their order.  Pass 1 measures the extent of the
// graphics, pass 2 marks the output rows that receive them, and every later
// pass draws the band of rows that hold a buffer.
enum class Phase : std::uint8_t { measure, mark, draw };

// The phase of pass number pass_no.
constexpr Phase phase_of(int pass_no) noexcept
{
    return pass_no <= 1 ? Phase::measure : pass_no == 2 ? Phase::mark : Phase::draw;
}

// The command interpreter's state.  Everything but pass_no and raster_left
// starts afresh in every pass, so that every pass places each raster row
// exactly where pass 1 did.
struct Interpreter {
    std::int16_t pass_no = 1;        // the number in the "Pass %d" lines
    std::int32_t cur_x = 0;
    std::int32_t cur_y = 0;
    std::int32_t hmi = 7200;         // width of a column (1/10 inch)
    std::int32_t vmi = 12000;        // height of a line (1/6 inch)
    std::int16_t dot_scale = 1;      // output dots per raster pixel: 300 / resolution
    std::array<Position, POS_STACK_MAX> pos_stack{};
    std::int16_t pos_depth = 0;
    bool graphics_on = false;
    std::int32_t raster_left = 0;    // x at which raster rows start
    std::int32_t raster_xoff = 0;    // extra x of the next raster row only
    std::int16_t compression = 0;    // raster mode: 0, 1, 2 (others draw nothing)
    std::int32_t value_int = 0;      // value of the current sequence
    double value_real = 0.0;         // the same as a real (group & only)
    pcl_token token;

    // The phase of the pass that runs now.  Between two passes, when pass_no
    // has already gone up, finished_phase() is that of the pass just ended.
    Phase phase() const noexcept { return phase_of(pass_no); }
    Phase finished_phase() const noexcept { return phase_of(pass_no - 1); }
};

// Extent of all graphics, found in pass 1.  max_x and max_y hold the left
// edge of the last dot and the top edge of the last output row.  The start
// values make an image without graphics 2 x 2 pixels.
struct Extent {
    std::int32_t min_x = INT32_MAX;
    std::int32_t min_y = INT32_MAX;
    std::int32_t max_x = -INT32_MAX;
    std::int32_t max_y = -INT32_MAX;
};

// States of an output row.
enum : std::uint8_t {
    ROW_EMPTY = 0,   // no graphics: written as the blank row
    ROW_WRITTEN = 1, // written from its own buffer
    ROW_READY = 2,   // owns a buffer, drawn in the coming pass
    ROW_NEEDED = 3,  // receives graphics, waits for a buffer
};

// New row buffers are taken only in the flush step after the marking pass,
// and only while their total stays below this many bytes.
inline constexpr std::int32_t ROW_BUDGET = 400000;

// The output rows: one state byte and one buffer pointer per row; only a
// band of rows owns a buffer at any time.
struct RowStore {
    msp_params params;   // the writer's record; width and height are the image's
    std::unique_ptr<std::uint16_t[]> line_map; // MSP version 2: the writer's scan-line map
    std::unique_ptr<std::uint8_t[]> row_state;
    std::unique_ptr<std::unique_ptr<std::uint8_t[]>[]> row_buffer;
    std::unique_ptr<std::uint8_t[]> blank_row;
    std::uint16_t next_row = 0;      // first row not yet written
};

// Where the raster rows' data begins in the input, as the marking pass
// met them.  Every drawing pass meets the same rows in the same order, and
// most of its time would go into waiting for the memory of each row's
// header: it asks for the memory of the row a few rows ahead instead.  Only
// a hint: nothing that is read or drawn depends on it.  At most max_rows
// rows get one, so that it stays small whatever the input.
struct RowHints {
    static constexpr std::uint32_t max_rows = 32768;
    static constexpr std::uint32_t distance = 8; // rows ahead
    std::unique_ptr<std::uint32_t[]> offset;     // 0: none (offset too large)
    std::uint32_t size = 0;
    std::uint32_t rows_in_pass_1 = 0;            // counted, up to max_rows
    std::uint32_t next = 0;                      // raster rows met so far in this pass
};

struct Converter {
    Options options;
    Interpreter interp;
    Extent extent;
    RowStore rows;
    InputStream in;
    std::FILE* out = nullptr;
    std::FILE* console = nullptr;    // every message goes here (standard error)
    RowHints hints;
};

} // namespace dotweave
