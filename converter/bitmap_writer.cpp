#include "bitmap_writer.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The writer keeps no copy of the image, only the version 2 scan-line map;
// an encoded row is collected on the stack and goes to the stream in one
// write.  Every write, seek and flush is checked by its result, and every
// operation also tests the stream's error indicator at its end, which
// stays set once a write has failed: a failure anywhere is MSP_WRITE_ERROR,
// never a file that only looks finished.

namespace dotweave {

namespace {

constexpr std::size_t max_row_bytes = (msp_max_width + 7u) / 8u;

// An encoded row is collected on the stack, in room enough for the longest
// encodings (an MSP version 2 row of literal data gains a count byte per
// 255 bytes, runs only save; a PCX row of bytes from 0xC0 up that are all
// different doubles) and for the over-long stores of the put functions
// behind them.  Each put function stores at `to` and returns the position
// after what it put.
constexpr std::size_t encoded_room = 2 * max_row_bytes + 16;

// n bytes from `from`, of which at least 16 can be read: one copy of
// fixed size, which may store up to 16 bytes whatever n is.
std::uint8_t* put_short(std::uint8_t* to, const std::uint8_t* from, std::size_t n)
{
    std::memcpy(to, from, 16);
    return to + n;
}

// n bytes from `from`: 16 at a time while `readable`, the bytes that can
// be read there, allows, so that a copy may store up to 15 bytes past the
// n; then the rest exactly.
std::uint8_t* put_bytes(std::uint8_t* to, const std::uint8_t* from, std::size_t n, std::size_t readable)
{
    std::size_t k = 0;
    for (; k < n && k + 16 <= readable; k += 16)
        std::memcpy(to + k, from + k, 16);
    if (k < n)
        std::memcpy(to + k, from + k, n - k);
    return to + n;
}

// A PCX run: a lone byte below 0xC0 stands for itself; anything else needs
// a count byte.
std::uint8_t* pcx_encode_run(std::uint8_t* to, int count, std::uint8_t value)
{
    if (count == 1 && value < pcx_row::count_flag) {
        *to++ = value;
    } else {
        *to++ = static_cast<std::uint8_t>(pcx_row::count_flag + count);
        *to++ = value;
    }
    return to;
}

// pcx_encode_run for a run of one, without a branch: both bytes are
// stored, the value where it belongs.
std::uint8_t* pcx_encode_lone(std::uint8_t* to, std::uint8_t value)
{
    const std::size_t counted = value >= pcx_row::count_flag ? 1 : 0;
    to[0] = pcx_row::count_flag + 1;
    to[counted] = value;
    return to + counted + 1;
}

void store_le16(std::uint8_t* at, unsigned value)
{
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// n bytes to the stream; false when they did not all go.
bool put(std::FILE* file, const void* bytes, std::size_t n)
{
    return std::fwrite(bytes, 1, n, file) == n;
}

// An operation's result from the result of its writes and the stream's
// error indicator, which a failed write of an earlier call leaves set.
int stream_result(std::FILE* file, bool written)
{
    return written && !std::ferror(file) ? MSP_OK : MSP_WRITE_ERROR;
}

// Moves the stream to an offset from its start, writing out what is
// buffered first.
bool seek_to(std::FILE* file, std::size_t offset)
{
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0;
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

const char* msp_key(const msp_params& params)
{
    return params.type == MSP_TYPE_V2 ? msp_header::key_v2 : msp_header::key_v1;
}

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

    using namespace msp_header;
    std::uint8_t header[msp_header::size] = {};
    std::memcpy(header + key, msp_key(params), key_size);
    store_le16(header + width, params.width);
    store_le16(header + height, params.height);
    // The bitmap's aspect and the aspect correction stay 0.
    store_le16(header + printer_aspect_x, static_cast<std::uint16_t>(params.y_res));
    store_le16(header + printer_aspect_y, static_cast<std::uint16_t>(params.x_res));
    store_le16(header + printer_width, params.width);
    store_le16(header + printer_height, params.height);
    // The checksum holds for the finished file: it is taken over the key.
    unsigned sum = 0;
    for (std::size_t at = 0; at < checksum; at += 2)
        sum ^= header[at] | (header[at + 1] << 8);
    store_le16(header + checksum, sum);
    // The key goes in last, by msp_write_end: until then the file is no
    // MSP file to any reader.
    std::memset(header + key, 0, key_size);

    bool written = put(params.file, header, sizeof header);
    if (v2) {
        // Placeholder for the map, which gets its values at the end.  The
        // words are all 0, so their byte order does not matter here.
        written = written && put(params.file, params.line_map, params.height * sizeof *params.line_map);
    }
    return stream_result(params.file, written);
}

// ---------------------------------------------------------------- runs

// Both encoders turn the stretches of equal bytes of a row into runs and
// write the bytes between them as they are.  The stretches are found a
// word at a time, as bits, where comparing byte after byte would cost an
// unforeseeable branch per byte; the encoders then go from stretch to
// stretch.
//
// The rows are scanned many bytes at a time where the host's byte order
// lets a 64-bit load see them in row order (little-endian); elsewhere, and
// for the last few bytes of a row, one at a time.
constexpr bool word_scan = std::endian::native == std::endian::little;

std::uint64_t load64(const std::uint8_t* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// One bit for each of the eight bytes of word, byte k's in bit k: set where
// the byte is 0.  (The high bit of a byte is set by the sum exactly where
// the byte is not 0; the product moves byte k's bit to bit 56 + k, and no
// two of its terms meet, so nothing carries.)
std::uint64_t zero_byte_bits(std::uint64_t word)
{
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t nonzero = ((word & low7) + low7) | word;
    return ((~nonzero >> 7) & 0x0101010101010101ull) * 0x0102040810204080ull >> 56;
}

// Bit k set where byte k at p equals byte k + 1, for k from 0 to 63: the
// 65 bytes from p on must be in the row.  With SSE2 (every x86-64) sixteen
// pairs are compared at once, else eight.
std::uint64_t equal_pairs64(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
#if defined(__SSE2__)
    for (std::size_t k = 0; k < 64; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k + 1));
        const auto equal = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        bits |= static_cast<std::uint64_t>(equal) << k;
    }
#else
    for (std::size_t k = 0; k < 64; k += 8)
        bits |= zero_byte_bits(load64(p + k) ^ load64(p + k + 1)) << k;
#endif
    return bits;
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

// Bits of one per byte of a row in 64-bit words: byte i's in bit i % 64 of
// word i / 64.
constexpr std::size_t row_words = (max_row_bytes + 63) / 64;

// The stretches of at least min_length equal bytes of a row, each as long
// as the equal bytes go, in row order: [first(k), end(k)) for k from 0 to
// count() - 1.
class Stretches {
public:
    Stretches(const std::uint8_t* row, std::size_t n, unsigned min_length)
    {
        // same: bit i set where byte i equals byte i + 1, so that a stretch
        // of m equal bytes from byte i on is m - 1 set bits from bit i on
        // and a clear one; bits from n - 1 on are clear, and a word of them
        // follows the last.
        std::uint64_t same[row_words + 1];
        const std::size_t words = (n + 63) / 64;
        std::size_t i = 0;
        if constexpr (word_scan) {
            // 64 pairs of bytes (a word of bits) at a time, then eight,
            // while the byte after the last pair is in the row.
            for (; i + 64 < n; i += 64)
                same[i / 64] = equal_pairs64(row + i);
            std::uint64_t word = 0;
            for (; i + 8 < n; i += 8)
                word |= zero_byte_bits(load64(row + i) ^ load64(row + i + 1)) << (i % 64);
            same[i / 64] = word;
        } else {
            std::fill(same, same + words, 0);
        }
        for (; i + 1 < n; ++i)
            same[i / 64] |= static_cast<std::uint64_t>(row[i] == row[i + 1]) << (i % 64);
        same[words] = 0;

        std::uint64_t before = 0; // same's last bit of the word before
        std::uint64_t carry = 0;
        for (std::size_t w = 0; w < words; ++w) {
            const std::uint64_t a = same[w];
            const std::uint64_t b = same[w + 1];
            // Where min_length - 1 set bits start, and the bit before is
            // clear: the first byte of a long enough stretch.
            std::uint64_t first = a & ~(a << 1 | before);
            for (unsigned k = 1; k + 1 < min_length; ++k)
                first &= a >> k | b << (64 - k);
            // Adding a stretch's first bit to its set bits carries up to
            // the clear bit of its last byte, also across words.
            const std::uint64_t sum = a + first;
            const std::uint64_t total = sum + carry;
            carry = (sum < a || total < sum) ? 1 : 0;
            const std::uint64_t last = total & ~a;
            const auto base = static_cast<std::uint16_t>(w * 64);
            for (std::uint64_t bits = first; bits != 0; bits &= bits - 1)
                first_[count_++] = static_cast<std::uint16_t>(base + std::countr_zero(bits));
            for (std::uint64_t bits = last; bits != 0; bits &= bits - 1)
                end_[ends_++] = static_cast<std::uint16_t>(base + 1 + std::countr_zero(bits));
            before = a >> 63;
        }
    }

    std::size_t count() const { return count_; }
    std::size_t first(std::size_t k) const { return first_[k]; }
    std::size_t end(std::size_t k) const { return end_[k]; }

private:
    // At most one stretch per two bytes.
    std::uint16_t first_[max_row_bytes / 2];
    std::uint16_t end_[max_row_bytes / 2];
    std::size_t count_ = 0;
    std::size_t ends_ = 0;
};

// Literal data row[at, end) of a row of size bytes, in chunks of at most
// 255 bytes behind a count byte.
std::uint8_t* msp_put_chunks(std::uint8_t* to, const std::uint8_t* row, std::size_t size, std::size_t at,
                             std::size_t end)
{
    while (at < end) {
        const std::size_t chunk = std::min(end - at, msp_v2::max_count);
        *to++ = static_cast<std::uint8_t>(chunk);
        to = put_bytes(to, row + at, chunk, size - at);
        at += chunk;
    }
    return to;
}

// msp_put_chunks for the usual literal, which is short: a count byte and
// one copy.  (Inline: it comes with every run.)
inline std::uint8_t* msp_put_literal(std::uint8_t* to, const std::uint8_t* row, std::size_t size,
                                     std::size_t at, std::size_t end)
{
    if (end - at > 16 || at + 16 > size)
        return msp_put_chunks(to, row, size, at, end);
    // For no bytes the count byte and the copy are stored but not kept.
    *to = static_cast<std::uint8_t>(end - at);
    return at == end ? to : put_short(to + 1, row + at, end - at);
}

// How many bytes of a stretch of count equal bytes go into run records:
// full ones of 255 while the stretch is that long, then one of the rest if
// that is long enough for a run.  A shorter rest is left to start the next
// literal data.
std::size_t msp_run_bytes(std::size_t count)
{
    const std::size_t rest = count % msp_v2::max_count;
    return rest >= msp_v2::min_run ? count : count - rest;
}

// Run records for count equal bytes, count as msp_run_bytes gives it.
std::uint8_t* msp_put_runs(std::uint8_t* to, std::uint8_t value, std::size_t count)
{
    for (std::size_t left = count; left != 0;) {
        const std::size_t run = std::min(left, msp_v2::max_count);
        const std::uint8_t record[4] = {msp_v2::run_record, static_cast<std::uint8_t>(run), value, 0};
        std::memcpy(to, record, 4); // one store; the fourth byte is not kept
        to += 3;
        left -= run;
    }
    return to;
}

// Encodes one row as literal chunks and run records and writes them; puts
// the number of bytes into length.  A row that is all white (0xFF) is
// written as nothing.  Every stretch of five equal bytes or more becomes
// runs, and the bytes between them literal data: the first five equal bytes
// after the end of one run are always the start of such a stretch.  False
// when the write failed.
bool msp_put_row(std::FILE* file, const std::uint8_t* row, std::size_t size, std::uint16_t& length)
{
    length = 0;
    if (equal_stretch(row, size, 0xFF) == size)
        return true;

    const Stretches runs(row, size, msp_v2::min_run);
    std::uint8_t encoded[encoded_room];
    std::uint8_t* to = encoded;
    std::size_t at = 0;
    for (std::size_t k = 0; k < runs.count(); ++k) {
        const std::size_t first = runs.first(k);
        const std::size_t count = msp_run_bytes(runs.end(k) - first);
        to = msp_put_literal(to, row, size, at, first);
        to = msp_put_runs(to, row[first], count);
        at = first + count;
    }
    to = msp_put_literal(to, row, size, at, size);
    const auto n = static_cast<std::size_t>(to - encoded);
    // At most 4096 bytes of row data and 17 count bytes: fits 16 bits.
    length = static_cast<std::uint16_t>(n);
    return put(file, encoded, n);
}

// The map's final values over its placeholder.
bool msp_write_map(msp_params& params)
{
    if (!seek_to(params.file, msp_v2::map))
        return false;
    std::uint8_t words[1024];
    for (std::size_t row = 0; row < params.height;) {
        std::size_t n = 0;
        for (; n < sizeof words && row < params.height; n += 2, ++row)
            store_le16(words + n, params.line_map[row]);
        if (!put(params.file, words, n))
            return false;
    }
    return true;
}

// The rows and the map are in the file: now the key, and the file is one.
// The seek writes out what is buffered and the flush the key itself, so
// the key reaches the file only when everything in front of it has.
bool msp_write_key(msp_params& params)
{
    return seek_to(params.file, msp_header::key) && put(params.file, msp_key(params), msp_header::key_size) &&
           std::fflush(params.file) == 0;
}

// ---------------------------------------------------------------- PCX

int pcx_write_header(msp_params& params)
{
    // PCX lines are a whole number of 16-bit words; the caller widens the
    // image so that no padding byte is needed.
    if (params.row_bytes % 2 != 0)
        return MSP_BAD_CALL;

    using namespace pcx_header;
    std::uint8_t header[pcx_header::size] = {}; // edges, palette, reserved and filler 0
    header[manufacturer] = 0x0A;
    header[version] = 3; // no palette information
    header[encoding] = 1; // run-length
    header[bits_per_pixel] = 1;
    store_le16(header + right, params.width - 1u);
    store_le16(header + bottom, params.height - 1u);
    store_le16(header + x_res, static_cast<std::uint16_t>(params.x_res));
    store_le16(header + y_res, static_cast<std::uint16_t>(params.y_res));
    header[planes] = 1;
    store_le16(header + bytes_per_line, params.row_bytes);
    store_le16(header + palette_info, 1); // colour or black and white
    return stream_result(params.file, put(params.file, header, sizeof header));
}

// Runs never cross the end of a row, and a count byte always carries 1 to
// 63 (a count of 0 reads as 256 copies in some decoders): a stretch of
// equal bytes goes out as full runs of 63 and a run of the rest, a byte
// unlike its neighbours as a run of one.  False when the write failed.
bool pcx_put_row(std::FILE* file, const std::uint8_t* row, std::size_t size)
{
    const Stretches runs(row, size, 2);
    std::uint8_t encoded[encoded_room];
    std::uint8_t* to = encoded;
    std::size_t at = 0;
    for (std::size_t k = 0; k < runs.count(); ++k) {
        const std::size_t first = runs.first(k);
        for (; at < first; ++at)
            to = pcx_encode_lone(to, row[at]);
        std::size_t count = runs.end(k) - first;
        at = runs.end(k);
        for (; count >= pcx_row::max_count; count -= pcx_row::max_count)
            to = pcx_encode_run(to, pcx_row::max_count, row[first]);
        if (count != 0)
            to = pcx_encode_run(to, static_cast<int>(count), row[first]);
    }
    for (; at < size; ++at)
        to = pcx_encode_lone(to, row[at]);
    return put(file, encoded, static_cast<std::size_t>(to - encoded));
}

} // namespace

bool pcx_put_run(std::FILE* file, int count, std::uint8_t value)
{
    std::uint8_t encoded[2];
    const std::uint8_t* end = pcx_encode_run(encoded, count, value);
    return put(file, encoded, static_cast<std::size_t>(end - encoded));
}

// ---------------------------------------------------------------- operations

int msp_write_init(msp_params* params)
{
    if (params == nullptr)
        return MSP_BAD_CALL;
    msp_params& p = *params;
    p.flags = 0;
    const bool known_type = p.type == MSP_TYPE_V1 || p.type == MSP_TYPE_V2 || p.type == MSP_TYPE_PCX;
    if (p.file == nullptr || !known_type || p.width == 0 || p.height == 0 || p.width > msp_max_width ||
        p.height > msp_max_height)
        return MSP_BAD_CALL;
    // The version 2 map and the MSP key are written last, over their
    // placeholders: the stream must be positionable, and a pipe is refused
    // here for every format.  Any other failure of the seek is one of the
    // file.
    if (!seek_to(p.file, 0))
        return errno == ESPIPE || errno == EINVAL ? MSP_BAD_CALL : MSP_WRITE_ERROR;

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

    bool written;
    switch (p.type) {
    case MSP_TYPE_V1:
        written = put(p.file, row, p.row_bytes);
        break;
    case MSP_TYPE_V2:
        written = msp_put_row(p.file, row, p.row_bytes, p.line_map[p.cur_row]);
        break;
    default:
        written = pcx_put_row(p.file, row, p.row_bytes);
        break;
    }
    ++p.cur_row;
    return stream_result(p.file, written);
}

int msp_write_end(msp_params* params)
{
    if (params == nullptr)
        return MSP_BAD_CALL;
    msp_params& p = *params;
    if (!(p.flags & MSP_OPEN) || p.cur_row != p.height)
        return MSP_BAD_CALL;

    // Nothing more goes to a stream on which a write has failed: least of
    // all the key, which would make a file with a gap look complete.
    bool written = !std::ferror(p.file);
    if (p.type == MSP_TYPE_PCX)
        written = written && std::fflush(p.file) == 0;
    else
        written = written && (p.type != MSP_TYPE_V2 || msp_write_map(p)) && msp_write_key(p);
    release(p);
    return stream_result(p.file, written);
}

} // namespace dotweave
