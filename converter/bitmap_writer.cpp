#include "bitmap_writer.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

// The writer keeps no copy of the image, only the version 2 scan-line map;
// an encoded row is collected on the stack and goes to the stream in one
// write.  Individual writes are not checked; every operation ends by
// testing the stream's error indicator, which stays set once a write has
// failed.

namespace dotweave {

namespace {

constexpr std::uint16_t max_width = 32767;
constexpr std::uint16_t max_height = 16383;

constexpr std::size_t msp_header_size = 32;
constexpr std::size_t pcx_header_size = 128;

// Longest literal chunk or run record of an MSP version 2 row.
constexpr std::size_t msp_max_count = 255;
// Shortest stretch of equal bytes that becomes a run record (3 bytes); a
// shorter one is cheaper as literal data.
constexpr std::size_t msp_min_run = 5;

// Longest run of one PCX count byte (its low six bits).
constexpr int pcx_max_run = 63;

constexpr std::size_t max_row_bytes = (max_width + 7u) / 8u;

// One encoded row.  The longest encodings: an MSP version 2 row of literal
// data gains a count byte per 255 bytes (runs only save), a PCX row of
// bytes from 0xC0 up that are all different doubles; and literal copies
// may write up to 7 bytes beyond their end.
class EncodedRow {
public:
    void put(std::uint8_t byte) { bytes_[size_++] = byte; }
    // Literal data of the row, which is row_size bytes long: copied eight
    // bytes at a time while the row has eight more, so that short literals
    // (the usual ones) cost one or two copies.  The copies may run past n
    // into the room this buffer has left; only n bytes count.
    void put_from_row(const std::uint8_t* row, std::size_t row_size, std::size_t at, std::size_t n)
    {
        std::size_t k = 0;
        for (; k < n && at + k + 8 <= row_size; k += 8)
            std::memcpy(bytes_ + size_ + k, row + at + k, 8);
        for (; k < n; ++k)
            bytes_[size_ + k] = row[at + k];
        size_ += n;
    }
    std::size_t size() const { return size_; }
    void write(std::FILE* file) const { std::fwrite(bytes_, 1, size_, file); }

private:
    std::uint8_t bytes_[2 * max_row_bytes + 8];
    std::size_t size_ = 0;
};

// A PCX run: a lone byte below 0xC0 stands for itself; anything else needs
// a count byte.
void pcx_encode_run(EncodedRow& out, int count, std::uint8_t value)
{
    if (count == 1 && value < 0xC0) {
        out.put(value);
    } else {
        out.put(static_cast<std::uint8_t>(0xC0 + count));
        out.put(value);
    }
}

void store_le16(std::uint8_t* at, unsigned value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

int stream_result(std::FILE* file)
{
    return std::ferror(file) ? MSP_WRITE_ERROR : MSP_OK;
}

// Frees a map that msp_write_init allocated and closes the record.
void release(msp_params& params)
{
    if (params.flags & MSP_OWN_MAP) {
        std::free(params.line_map);
        params.line_map = nullptr;
    }
    params.flags = 0;
}

// ---------------------------------------------------------------- MSP

int msp_write_header(msp_params& params)
{
    const bool v2 = params.type == MSP_TYPE_V2;
    if (v2) {
        if (params.line_map == nullptr) {
            void* map = std::calloc(params.height, sizeof *params.line_map);
            if (map == nullptr)
                return MSP_NO_MEMORY;
            params.line_map = static_cast<std::uint16_t*>(map);
            params.flags |= MSP_OWN_MAP;
        }
        std::memset(params.line_map, 0, params.height * sizeof *params.line_map);
    }

    std::uint8_t header[msp_header_size] = {};
    std::memcpy(header, v2 ? "LinS" : "DanM", 4);
    store_le16(header + 4, params.width);
    store_le16(header + 6, params.height);
    // Offsets 8 and 10, the bitmap's aspect, stay 0.  The printer's aspect
    // is a pixel ratio, horizontal : vertical = y_res : x_res.
    store_le16(header + 12, static_cast<std::uint16_t>(params.y_res));
    store_le16(header + 14, static_cast<std::uint16_t>(params.x_res));
    store_le16(header + 16, params.width);
    store_le16(header + 18, params.height);
    // The checksum makes the exclusive or of the first thirteen words 0.
    unsigned checksum = 0;
    for (std::size_t at = 0; at < 24; at += 2)
        checksum ^= header[at] | (header[at + 1] << 8);
    store_le16(header + 24, checksum);

    std::fwrite(header, 1, sizeof header, params.file);
    if (v2) {
        // Placeholder for the map, which gets its values at the end.  The
        // words are all 0, so their byte order does not matter here.
        std::fwrite(params.line_map, sizeof *params.line_map, params.height, params.file);
    }
    return stream_result(params.file);
}

// Literal data row[at, end), in chunks of at most 255 bytes behind a count
// byte.
void msp_put_literal(EncodedRow& out, const std::uint8_t* row, std::size_t row_size, std::size_t at,
                     std::size_t end)
{
    while (at < end) {
        const std::size_t chunk = std::min(end - at, msp_max_count);
        out.put(static_cast<std::uint8_t>(chunk));
        out.put_from_row(row, row_size, at, chunk);
        at += chunk;
    }
}

// The rows are scanned eight bytes at a time where the host's byte order
// lets a 64-bit load see them in row order (little-endian); elsewhere, and
// for the last few bytes of a row, one at a time.
constexpr bool word_scan = std::endian::native == std::endian::little;
constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;

std::uint64_t load64(const std::uint8_t* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The high bit of each byte of the result is set exactly where the byte of
// word is 0.
std::uint64_t zero_bytes(std::uint64_t word)
{
    return ~(((word & low7) + low7) | word | low7);
}

// How many of the n bytes at p, from the first on, equal value.
std::size_t equal_stretch(const std::uint8_t* p, std::size_t n, std::uint8_t value)
{
    std::size_t k = 0;
    if constexpr (word_scan) {
        const std::uint64_t pattern = 0x0101010101010101ull * value;
        for (; k + 8 <= n; k += 8) {
            const std::uint64_t differ = load64(p + k) ^ pattern;
            if (differ != 0)
                return k + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
        }
    }
    while (k < n && p[k] == value)
        ++k;
    return k;
}

// Start of the first stretch of msp_min_run equal bytes in row[from, size),
// or size when there is none.
std::size_t msp_find_run(const std::uint8_t* row, std::size_t from, std::size_t size)
{
    static_assert(msp_min_run == 5, "the word scan looks for five equal bytes");
    std::size_t at = from;
    if constexpr (word_scan) {
        // Bytes k and k + 1 are equal where their exclusive or is 0; five
        // equal bytes from k on are four such zeros in a row.  A pair of
        // overlapping loads covers the stretches that start at the first
        // five of the eight bytes.
        for (; at + 9 <= size; at += 5) {
            const std::uint64_t same = zero_bytes(load64(row + at) ^ load64(row + at + 1));
            const std::uint64_t five = same & (same >> 8) & (same >> 16) & (same >> 24);
            if (five != 0)
                return at + static_cast<std::size_t>(std::countr_zero(five)) / 8;
        }
    }
    std::size_t start = at;
    for (std::size_t k = at + 1; k < size; ++k) {
        if (row[k] != row[start])
            start = k;
        else if (k - start + 1 == msp_min_run)
            return start;
    }
    return size;
}

// Encodes one row as literal chunks and run records; returns the number of
// bytes written.  A row that is all white (0xFF) is written as nothing.
std::uint16_t msp_put_row(std::FILE* file, const std::uint8_t* row, std::size_t size)
{
    if (equal_stretch(row, size, 0xFF) == size)
        return 0;

    EncodedRow out;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t run = msp_find_run(row, at, size);
        msp_put_literal(out, row, size, at, run);
        if (run == size)
            break;
        // A run longer than one record goes on in the next round, where its
        // rest is a run again if it is long enough, else literal data.
        const std::size_t longest = std::min(msp_max_count, size - run);
        const std::size_t count = msp_min_run + equal_stretch(row + run + msp_min_run, longest - msp_min_run, row[run]);
        out.put(0);
        out.put(static_cast<std::uint8_t>(count));
        out.put(row[run]);
        at = run + count;
    }
    out.write(file);
    // At most 4096 bytes of row data and 17 count bytes: fits 16 bits.
    return static_cast<std::uint16_t>(out.size());
}

void msp_write_map(msp_params& params)
{
    // The result of the seek is not tested: a failure shows up in the
    // stream's error indicator or in the file, and the stream was
    // positionable when the file was started.
    std::fseek(params.file, static_cast<long>(msp_header_size), SEEK_SET);
    for (std::uint16_t row = 0; row < params.height; ++row) {
        std::putc(params.line_map[row] & 0xFF, params.file);
        std::putc(params.line_map[row] >> 8, params.file);
    }
}

// ---------------------------------------------------------------- PCX

int pcx_write_header(msp_params& params)
{
    // PCX lines are a whole number of 16-bit words; the caller widens the
    // image so that no padding byte is needed.
    if (params.row_bytes % 2 != 0)
        return MSP_BAD_CALL;

    std::uint8_t header[pcx_header_size] = {};
    header[0] = 0x0A; // manufacturer
    header[1] = 3;    // version: no palette information
    header[2] = 1;    // run-length encoding
    header[3] = 1;    // bits per pixel and plane
    store_le16(header + 8, params.width - 1u);
    store_le16(header + 10, params.height - 1u);
    store_le16(header + 12, static_cast<std::uint16_t>(params.x_res));
    store_le16(header + 14, static_cast<std::uint16_t>(params.y_res));
    header[65] = 1; // planes
    store_le16(header + 66, (params.row_bytes + 1u) & ~1u);
    store_le16(header + 68, 1); // palette interpretation: colour or black and white
    std::fwrite(header, 1, sizeof header, params.file);
    return stream_result(params.file);
}

// Runs never cross the end of a row, and a count byte always carries 1 to
// 63 (a count of 0 reads as 256 copies in some decoders).
void pcx_put_row(std::FILE* file, const std::uint8_t* row, std::size_t size)
{
    EncodedRow out;
    std::uint8_t value = row[0];
    int count = 1;
    for (std::size_t at = 1; at < size; ++at) {
        if (row[at] == value) {
            if (++count == pcx_max_run) {
                pcx_encode_run(out, count, value);
                count = 0;
            }
        } else {
            if (count != 0)
                pcx_encode_run(out, count, value);
            value = row[at];
            count = 1;
        }
    }
    if (count != 0)
        pcx_encode_run(out, count, value);
    out.write(file);
}

} // namespace

void pcx_put_run(std::FILE* file, int count, std::uint8_t value)
{
    EncodedRow out;
    pcx_encode_run(out, count, value);
    out.write(file);
}

// ---------------------------------------------------------------- operations

int msp_write_init(msp_params* params)
{
    if (params == nullptr)
        return MSP_BAD_CALL;
    msp_params& p = *params;
    p.flags = 0;
    const bool known_type = p.type == MSP_TYPE_V1 || p.type == MSP_TYPE_V2 || p.type == MSP_TYPE_PCX;
    if (p.file == nullptr || !known_type || p.width == 0 || p.height == 0 || p.width > max_width ||
        p.height > max_height)
        return MSP_BAD_CALL;
    // The version 2 map is written last, over its placeholder: the stream
    // must be positionable, and a pipe is refused here for every format.
    if (std::fseek(p.file, 0, SEEK_SET) != 0)
        return MSP_BAD_CALL;

    p.flags = MSP_OPEN;
    p.cur_row = 0;
    p.row_bytes = static_cast<std::uint16_t>((p.width + 7u) / 8u);

    const int result = p.type == MSP_TYPE_PCX ? pcx_write_header(p) : msp_write_header(p);
    // A record that failed to start is closed and owns nothing, so that a
    // stray later call is refused instead of writing through a missing map.
    if (result != MSP_OK)
        release(p);
    return result;
}

int msp_write(msp_params* params, const std::uint8_t* row)
{
    if (params == nullptr || row == nullptr)
        return MSP_BAD_CALL;
    msp_params& p = *params;
    if (!(p.flags & MSP_OPEN) || p.cur_row >= p.height)
        return MSP_BAD_CALL;

    switch (p.type) {
    case MSP_TYPE_V1:
        std::fwrite(row, 1, p.row_bytes, p.file);
        break;
    case MSP_TYPE_V2:
        p.line_map[p.cur_row] = msp_put_row(p.file, row, p.row_bytes);
        break;
    default:
        pcx_put_row(p.file, row, p.row_bytes);
        break;
    }
    ++p.cur_row;
    return stream_result(p.file);
}

int msp_write_end(msp_params* params)
{
    if (params == nullptr)
        return MSP_BAD_CALL;
    msp_params& p = *params;
    if (!(p.flags & MSP_OPEN) || p.cur_row != p.height)
        return MSP_BAD_CALL;

    if (p.type == MSP_TYPE_V2)
        msp_write_map(p);
    release(p);
    std::fflush(p.file);
    return stream_result(p.file);
}

} // namespace dotweave
