// The bitmap writer: writes a monochrome bitmap row by row, top row first,
// as MSP version 1, MSP version 2 or PCX, to an open, positionable stream.
// All of its state lives in the caller's msp_params record.
#pragma once

#include <cstdint>
#include <cstdio>

namespace dotweave {

// Results of the three writer operations.
enum : int {
    MSP_OK = 0,
    MSP_WRITE_ERROR = 1, // the stream's error indicator is set
    MSP_NO_MEMORY = 2,   // the version 2 scan-line map could not be allocated
    MSP_BAD_CALL = 3,    // invalid record, call out of order, stream not positionable
};

// Bits of msp_params::flags.
enum : std::uint16_t {
    MSP_OPEN = 1,    // between a successful msp_write_init and msp_write_end
    MSP_OWN_MAP = 2, // line_map was allocated by the writer
};

// Values of msp_params::type.
enum : std::int16_t {
    MSP_TYPE_V1 = 1,
    MSP_TYPE_V2 = 2,
    MSP_TYPE_PCX = -1,
};

struct msp_params {
    std::FILE* file = nullptr;        // output stream, set by the caller
    std::uint16_t width = 0;          // pixels, 1..32767
    std::uint16_t height = 0;         // rows, 1..16383
    std::int16_t x_res = 0;           // dots per inch
    std::int16_t y_res = 0;
    std::int16_t type = 0;            // MSP_TYPE_V1, MSP_TYPE_V2 or MSP_TYPE_PCX
    std::uint16_t* line_map = nullptr; // version 2: encoded length of each row
    std::uint16_t flags = 0;          // writer's
    std::uint16_t cur_row = 0;        // writer's: rows written so far
    std::uint16_t row_bytes = 0;      // writer's: (width + 7) / 8
};

// Checks the record, writes the header (and a zeroed version 2 map).
int msp_write_init(msp_params* params);

// Writes the next row of row_bytes bytes, pixel 0 in the top bit of byte 0.
int msp_write(msp_params* params, const std::uint8_t* row);

// Completes the file after exactly height rows and flushes the stream.
int msp_write_end(msp_params* params);

// PCX: one run of count (1..63) copies of value.
void pcx_put_run(std::FILE* file, int count, std::uint8_t value);

} // namespace dotweave
