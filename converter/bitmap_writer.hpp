// The bitmap writer: writes a monochrome bitmap row by row, top row first,
// as MSP version 1, MSP version 2 or PCX, to an open, positionable stream.
// All of its state lives in the caller's msp_params record.
//
// ------------------------------------------------------------- the formats
//
// In all three a set bit is white, pixel 0 of a row is the top bit of the
// row's first byte, and every number of a header is a 16-bit little-endian
// word.  The tables below give each header byte by byte; the names are the
// offsets that the writer and its tests use.
//
// MSP file, versions 1 and 2:
//
//   offset 0            the 32-byte header (msp_header)
//   offset 32           version 2 only: the scan-line map, one word per row
//                       in row order, the number of bytes of that row's
//                       encoded data
//   then                the rows, top first: version 1 (width + 7) / 8 bytes
//                       each, as given; version 2 each row's records (below)
//
//   A version 1 file is 32 + height x row_bytes bytes long, a version 2 file
//   32 + 2 x height bytes plus the sum of the map.
//
// An MSP file is recognisable only when it is complete: msp_write_init
// writes the four key bytes as 00 (the checksum is computed over the final
// key all the same), and msp_write_end writes the key last, after the rows
// and the version 2 map have reached the file.  A file cut short at any
// moment (a full disk, a killed run, a failed write) has no key, and MSP
// readers refuse it instead of showing a blank or partial picture; a
// finished file is the same as if the key had been written first.
//
// MSP version 2 row, as records (the map entry counts all of their bytes):
//
//   row     = (nothing)                a row of all white (0xFF) bytes
//           | record...
//   record  = 00 count value           a run: count copies of value; this
//                                      writer writes counts from 5 to 255
//           | count byte...            literal data: count (1 to 255) bytes
//                                      as they are
//
//   Stretches of five or more equal bytes become runs (of at most 255; a
//   rest of fewer than five starts the next literal data), everything else
//   literal data in chunks of at most 255 bytes.
//
// PCX file: the 128-byte header (pcx_header), then the rows top first, each
// encoded on its own (no run crosses the end of a row); nothing follows the
// last row.  Version 3, one plane, one bit per pixel; the caller makes the
// width a multiple of 16 so that a row is a whole number of words.
//
// PCX row data, byte by byte:
//
//   C0 + n, value    count byte (n = 1 to 63) and the value it repeats; the
//                    count is never 0 (a count byte of C0 reads as 256
//                    copies in some decoders)
//   value            a byte below C0 stands for itself once; a byte of C0
//                    or more always goes behind a count byte, alone as C1
//
//   A PCX file cut short ends inside its row data, which readers find
//   truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace dotweave {

// MSP header, 32 bytes.  The key goes in last (see above).  The printer's
// aspect is a pixel ratio, horizontal : vertical = y_res : x_res, so y_res
// comes first.  The checksum is the exclusive or of the twelve words at
// offsets 0 to 22 (the final key included), which makes the exclusive or of
// the first thirteen words 0.
namespace msp_header {
//             offset                                 size  field                          value written
inline constexpr std::size_t key = 0;               //  4    key                            DanM (v1), LinS (v2): last
inline constexpr std::size_t width = 4;             //  2    width of the bitmap            width
inline constexpr std::size_t height = 6;            //  2    height of the bitmap           height
inline constexpr std::size_t aspect_x = 8;          //  2    bitmap aspect, horizontal      0
inline constexpr std::size_t aspect_y = 10;         //  2    bitmap aspect, vertical        0
inline constexpr std::size_t printer_aspect_x = 12; //  2    printer aspect, horizontal     y_res (see above)
inline constexpr std::size_t printer_aspect_y = 14; //  2    printer aspect, vertical       x_res
inline constexpr std::size_t printer_width = 16;    //  2    printer width                  width
inline constexpr std::size_t printer_height = 18;   //  2    printer height                 height
inline constexpr std::size_t correction_x = 20;     //  2    aspect correction, horizontal  0
inline constexpr std::size_t correction_y = 22;     //  2    aspect correction, vertical    0
inline constexpr std::size_t checksum = 24;         //  2    checksum                       see above
inline constexpr std::size_t reserved = 26;         //  6    reserved                       0
inline constexpr std::size_t size = 32;
inline constexpr std::size_t key_size = 4;
inline constexpr char key_v1[key_size + 1] = "DanM";
inline constexpr char key_v2[key_size + 1] = "LinS";
} // namespace msp_header

// MSP version 2: where the scan-line map starts, and the numbers of the
// row records.
namespace msp_v2 {
inline constexpr std::size_t map = msp_header::size; // one word per row
inline constexpr std::uint8_t run_record = 0x00;     // first byte of a run record
inline constexpr std::size_t max_count = 255;        // longest run or literal chunk
inline constexpr std::size_t min_run = 5;            // shortest stretch written as a run
} // namespace msp_v2

// PCX header, 128 bytes.
namespace pcx_header {
//             offset                               size  field                     value written
inline constexpr std::size_t manufacturer = 0;    //  1    manufacturer              0x0A
inline constexpr std::size_t version = 1;         //  1    format version            3 (no palette information)
inline constexpr std::size_t encoding = 2;        //  1    encoding                  1 (run-length)
inline constexpr std::size_t bits_per_pixel = 3;  //  1    bits per pixel and plane  1
inline constexpr std::size_t left = 4;            //  2    left edge                 0
inline constexpr std::size_t top = 6;             //  2    top edge                  0
inline constexpr std::size_t right = 8;           //  2    right edge                width - 1
inline constexpr std::size_t bottom = 10;         //  2    bottom edge               height - 1
inline constexpr std::size_t x_res = 12;          //  2    horizontal resolution     x_res
inline constexpr std::size_t y_res = 14;          //  2    vertical resolution       y_res
inline constexpr std::size_t palette = 16;        // 48    16-colour palette         0
inline constexpr std::size_t reserved = 64;       //  1    reserved                  0
inline constexpr std::size_t planes = 65;         //  1    number of planes          1
inline constexpr std::size_t bytes_per_line = 66; //  2    bytes per line and plane  row_bytes (even)
inline constexpr std::size_t palette_info = 68;   //  2    palette interpretation    1
inline constexpr std::size_t filler = 70;         // 58    filler                    0
inline constexpr std::size_t size = 128;
} // namespace pcx_header

// PCX row data: the count byte.
namespace pcx_row {
inline constexpr std::uint8_t count_flag = 0xC0; // a byte at or above it is a count byte
inline constexpr int max_count = 63;             // its low six bits
} // namespace pcx_row

// Results of the three writer operations.
enum : int {
    MSP_OK = 0,
    MSP_WRITE_ERROR = 1, // a write, seek or flush failed, or the stream's error indicator is set
    MSP_NO_MEMORY = 2,   // the version 2 scan-line map could not be allocated
    MSP_BAD_CALL = 3,    // invalid record, call out of order, stream that cannot be positioned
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

// The largest image the writer takes.
inline constexpr std::uint16_t msp_max_width = 32767;
inline constexpr std::uint16_t msp_max_height = 16383;

struct msp_params {
    std::FILE* file = nullptr;        // output stream, set by the caller
    std::uint16_t width = 0;          // pixels, 1..msp_max_width
    std::uint16_t height = 0;         // rows, 1..msp_max_height
    std::int16_t x_res = 0;           // dots per inch
    std::int16_t y_res = 0;
    std::int16_t type = 0;            // MSP_TYPE_V1, MSP_TYPE_V2 or MSP_TYPE_PCX
    std::uint16_t* line_map = nullptr; // version 2: encoded length of each row
    std::uint16_t flags = 0;          // writer's
    std::uint16_t cur_row = 0;        // writer's: rows written so far
    std::uint16_t row_bytes = 0;      // writer's: (width + 7) / 8
};

// Checks the record, writes the header (an MSP header without its key) and
// for version 2 a zeroed map.
int msp_write_init(msp_params* params);

// Writes the next row of row_bytes bytes, pixel 0 in the top bit of byte 0.
int msp_write(msp_params* params, const std::uint8_t* row);

// Completes the file after exactly height rows: for version 2 the map, for
// MSP the key last; then flushes the stream (the caller closes it).  Once it
// has returned MSP_OK, every byte of the file has been handed to the system.
int msp_write_end(msp_params* params);

// PCX: one run of count (1..63) copies of value.  False when the write
// failed.
bool pcx_put_run(std::FILE* file, int count, std::uint8_t value);

} // namespace dotweave
