// Internals of the raster rows, for raster.cpp and its tests only: the
// measuring and the drawing of one row in its compression mode (the modes
// are defined once, at the top of raster.cpp), and the plotting kernels
// with the dot-by-dot forms that the tests hold them to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input_stream.hpp"

namespace dotweave::detail {

// Decoded length D, in bytes, of a row of count bytes (at most INT32_MAX)
// in the given mode, as pass 1 measures it; leaves the input after the
// row's data.  Modes 1 and 2 read the data (bytes missing at its end read
// as 255), and mode 1 counts every repeat byte, also a last one without its
// data byte; every other mode is as wide as its count.
std::uint64_t measure_row(InputStream& in, std::int16_t compression, std::uint32_t count);

// Decodes a row of count input bytes from the input's position and plots it
// into row from column col: the drawing of one output row.  Leaves the
// input where reading all count bytes one by one leaves it, but stops
// decoding as soon as nothing more can land inside the row.  A dot_scale
// below 1 draws nothing.
void draw_row(InputStream& in, std::int16_t compression, std::uint32_t count, std::uint8_t* row,
              std::int32_t width, std::int64_t col, std::int32_t dot_scale);

// ORs the dots of data byte b into row, its leftmost pixel at column col,
// every pixel dot_scale dots wide.  Only columns 0 to width - 1 are touched.
// Works a byte of the row at a time: the enlarged pixels come from a table
// (dot_scale 1 to 4) or as filled runs (larger scales), shifted into place
// for a column that is not a multiple of 8.  A byte cut by an edge of the
// row goes dot by dot.
void plot_byte(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint8_t b,
               std::int32_t dot_scale);

// Sets the dots of columns col to col + length - 1 that lie in 0 to width - 1,
// whole bytes at a time.
void plot_run(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint64_t length);

// plot_byte and plot_run dot by dot: the plain form of what they do, kept
// as the reference that the tests hold them to.
void plot_byte_dots(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint8_t b,
                    std::int32_t dot_scale);
void plot_run_dots(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint64_t length);

} // namespace dotweave::detail
