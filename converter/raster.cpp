#include "raster.hpp"
#include "raster_detail.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <utility>

#include "interpreter.hpp"
#include "messages.hpp"
#include "row_store.hpp"
#include "wrap.hpp"

namespace dotweave::detail {

namespace {

// ---- The compression modes -------------------------------------------------
//
// The count input bytes of a raster row are records: a control byte and the
// data bytes that it announces, either literal data bytes that stand once
// each, or one data byte that stands a number of times.  A mode is what its
// control bytes announce (control), the data bytes that come before the
// first control byte (leading_data), and how its row is measured (width):
//
//   mode   control byte c announces                     width D of the row
//   0      (no control bytes: every byte is data)       count
//   1      the next byte, c + 1 times (1 to 256)        at control bytes
//   2      c 0..127: the next c + 1 bytes, once each;   at data bytes
//          c 129..255: the next byte, 257 - c times;
//          c 128: nothing
//   other  nothing (every byte is a control byte)       count
//
// Bytes missing at the end of the input read as missing_byte, in every mode
// and whatever their role.  Decoding, measuring, the shortcuts over whole
// records and the arithmetic for missing bytes all follow from these
// definitions alone (Decoder, whole_records, measure_as, draw_as); a new
// mode is one more definition and its entry in codec_for.

// What a control byte announces.
struct Record {
    std::uint32_t literals = 0; // data bytes that follow, each standing once
    std::uint32_t repeat = 0;   // or: copies of the one data byte that follows
    std::uint32_t size = 1;     // input bytes of the whole record, its control byte included

    static constexpr Record literal(std::uint32_t n) { return {n, 0, 1 + n}; }
    static constexpr Record run(std::uint32_t copies) { return {0, copies, 2}; }
    static constexpr Record nothing() { return {0, 0, 1}; }

    // Bytes of decoded row that the whole record gives.
    constexpr std::uint32_t copies() const { return literals + repeat; }
};

// How a mode's row is measured: its decoded length D, in bytes.
enum class Width {
    count,      // D is the count; the data is passed over unread
    at_control, // a control byte adds all it announces, even data cut off by the count
    at_data,    // a data byte adds the copies it stands for
};

constexpr std::uint8_t missing_byte = 0xFF;

// Mode 0: unencoded.
struct Unencoded {
    static constexpr Width width = Width::count;
    static constexpr std::uint32_t leading_data(std::uint32_t count) { return count; }
    static constexpr Record control(std::uint8_t) { return Record::nothing(); } // never read
};

// Mode 1: (repeat byte, data byte) pairs.
struct RepeatPairs {
    static constexpr Width width = Width::at_control;
    static constexpr std::uint32_t leading_data(std::uint32_t) { return 0; }
    static constexpr Record control(std::uint8_t c) { return Record::run(c + 1u); }
};

// Mode 2: packed runs (PackBits).
struct PackBits {
    static constexpr Width width = Width::at_data;
    static constexpr std::uint32_t leading_data(std::uint32_t) { return 0; }
    static constexpr Record control(std::uint8_t c)
    {
        if (c <= 127)
            return Record::literal(c + 1u);
        if (c >= 129)
            return Record::run(257u - c);
        return Record::nothing();
    }
};

// Every other mode: as wide as its count, and draws nothing.
struct Undefined {
    static constexpr Width width = Width::count;
    static constexpr std::uint32_t leading_data(std::uint32_t) { return 0; }
    static constexpr Record control(std::uint8_t) { return Record::nothing(); }
};

// Whether any row of the mode can hold a data byte.
template <typename Mode>
constexpr bool has_data()
{
    if (Mode::leading_data(1) != 0)
        return true;
    for (unsigned c = 0; c < 256; ++c) {
        if (Mode::control(static_cast<std::uint8_t>(c)).copies() != 0)
            return true;
    }
    return false;
}

// ---- Decoding a row -----------------------------------------------------------

// What an input byte adds: to the drawn row, the copies it stands for; to
// the measured width, what the mode's width rule counts for it.
enum class Use { draw, measure };

// Where the decoding of a row stands between two of its input bytes: the
// literal data bytes still to come of the current record, or the copies of
// its one data byte to come.  Both 0: the next byte is a control byte.
template <typename Mode>
struct Decoder {
    std::uint32_t literals = 0;
    std::uint32_t repeat = 0;

    explicit Decoder(std::uint32_t count) : literals(Mode::leading_data(count)) {}

    bool at_control() const { return literals == 0 && repeat == 0; }

    // Whether data bytes add to the result: not to a width counted at the
    // control bytes.
    template <Use use>
    static constexpr bool data_counts = use == Use::draw || Mode::width != Width::at_control;

    // Takes the input byte b and returns what it adds.
    template <Use use>
    std::uint32_t take(std::uint8_t b)
    {
        if (at_control()) {
            const Record r = Mode::control(b);
            literals = r.literals;
            repeat = r.repeat;
            return data_counts<use> ? 0 : r.copies();
        }
        std::uint32_t copies = 1;
        if (literals != 0)
            --literals;
        else
            copies = std::exchange(repeat, 0u);
        return data_counts<use> ? copies : 0;
    }

    // Takes n literal data bytes at once, n <= literals, and returns what
    // they add.
    template <Use use>
    std::uint32_t take_literals(std::uint32_t n)
    {
        literals -= n;
        return data_counts<use> ? n : 0;
    }

    // Takes the n bytes missing at the end of the input, each read as
    // missing_byte, and returns what they add, as n calls of take would but
    // in a few steps for any n: they finish the open record, then follow
    // one another as records that missing_byte announces.
    template <Use use>
    std::uint64_t take_missing(std::uint64_t n)
    {
        std::uint64_t sum = 0;
        if (literals != 0) {
            const auto k = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, literals));
            sum += take_literals<use>(k);
            n -= k;
        }
        if (repeat != 0 && n != 0) {
            sum += take<use>(missing_byte);
            --n;
        }
        const Record r = Mode::control(missing_byte);
        sum += n / r.size * r.copies();
        for (n %= r.size; n != 0; --n)
            sum += take<use>(missing_byte);
        return sum;
    }
};

// The whole records among the next `limit` bytes that the input has at
// hand, for a decoder at a control byte: literal(data, n) for n literal
// data bytes, repeat(b, copies) for a data byte that stands copies times; a
// handler returns false to stop (the row is full).  The input is advanced
// past the records handled, and their byte count returned; a record cut
// off where those bytes end is left to the caller, which goes on byte by
// byte.  This is the shortcut over rows in place: one decision per record.
template <typename Mode, typename Literal, typename Repeat>
std::uint32_t whole_records(InputStream& in, std::uint32_t limit, Literal literal, Repeat repeat)
{
    const std::uint8_t* const first = in.peek();
    const std::uint8_t* const end = first + std::min<std::size_t>(limit, in.available());
    const std::uint8_t* p = first;
    while (p < end) {
        const Record r = Mode::control(*p);
        if (static_cast<std::size_t>(end - p) < r.size)
            break;
        const std::uint8_t* const data = p + 1;
        p += r.size;
        if (r.literals != 0) {
            if (!literal(data, r.literals))
                break;
        } else if (r.repeat != 0) {
            if (!repeat(*data, r.repeat))
                break;
        }
    }
    const auto used = static_cast<std::uint32_t>(p - first);
    in.advance(used);
    return used;
}

// ---- Plotting -------------------------------------------------------------

// Mask of the k-th dot of a byte, counted from the left.
constexpr std::uint8_t bit_mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

} // namespace

void plot_byte_dots(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint8_t b,
                    std::int32_t dot_scale)
{
    if (col >= width || col + 8 * static_cast<std::int64_t>(dot_scale) <= 0)
        return;
    std::int64_t c = col;
    for (int k = 0; k < 8; ++k) {
        const bool set = (b & bit_mask[k]) != 0;
        for (std::int32_t d = 0; d < dot_scale; ++d, ++c) {
            if (set && c >= 0 && c < width)
                row[c >> 3] |= bit_mask[c & 7];
        }
    }
}

void plot_run_dots(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint64_t length)
{
    std::int64_t first = std::max<std::int64_t>(col, 0);
    std::int64_t last = width; // one past
    if (col < width && length < static_cast<std::uint64_t>(width - col))
        last = col + static_cast<std::int64_t>(length);
    for (std::int64_t c = first; c < last; ++c)
        row[c >> 3] |= bit_mask[c & 7];
}

namespace {

// The 8 pixels of a byte enlarged to 8 x scale dots, leftmost dot in the top
// bit of the 32-bit word: one table per scale 1 to 4.
constexpr std::array<std::array<std::uint32_t, 256>, 5> make_enlarged()
{
    std::array<std::array<std::uint32_t, 256>, 5> table{};
    for (unsigned scale = 1; scale <= 4; ++scale) {
        for (unsigned b = 0; b < 256; ++b) {
            std::uint32_t dots = 0;
            for (unsigned k = 0; k < 8 * scale; ++k) {
                if ((b & (0x80u >> (k / scale))) != 0)
                    dots |= 0x80000000u >> k;
            }
            table[scale][b] = dots;
        }
    }
    return table;
}

constexpr auto enlarged = make_enlarged();

// Sets columns first to first + length - 1, all inside the row, length > 0.
inline void fill_dots(std::uint8_t* row, std::int64_t first, std::int64_t length)
{
    const std::int64_t last = first + length - 1;
    std::uint8_t* p = row + (first >> 3);
    std::uint8_t* q = row + (last >> 3);
    const auto left = static_cast<std::uint8_t>(0xFFu >> (first & 7));
    const auto right = static_cast<std::uint8_t>(0xFFu << (7 - (last & 7)));
    if (p == q) {
        *p |= left & right;
        return;
    }
    *p++ |= left;
    std::memset(p, 0xFF, static_cast<std::size_t>(q - p));
    *q |= right;
}

} // namespace

void plot_byte(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint8_t b,
               std::int32_t dot_scale)
{
    const std::int64_t dots = 8 * static_cast<std::int64_t>(dot_scale);
    if (b == 0 || dot_scale <= 0)
        return;
    if (col < 0 || col + dots > width) {
        plot_byte_dots(row, width, col, b, dot_scale);
        return;
    }
    if (dot_scale <= 4) {
        // Up to 32 dots, shifted to the column's bit: they touch at most
        // five bytes of the row, all inside it.
        const std::uint64_t bits = static_cast<std::uint64_t>(enlarged[static_cast<std::size_t>(dot_scale)][b])
                                   << (32 - (col & 7));
        std::uint8_t* p = row + (col >> 3);
        const std::int64_t bytes = ((col & 7) + dots + 7) >> 3;
        for (std::int64_t k = 0; k < bytes; ++k)
            p[k] |= static_cast<std::uint8_t>(bits >> (56 - 8 * k));
        return;
    }
    // Wide pixels: each stretch of set bits is one run of dots.
    for (int k = 0; k < 8;) {
        if ((b & bit_mask[k]) == 0) {
            ++k;
            continue;
        }
        int end = k + 1;
        while (end < 8 && (b & bit_mask[end]) != 0)
            ++end;
        fill_dots(row, col + k * static_cast<std::int64_t>(dot_scale), (end - k) * static_cast<std::int64_t>(dot_scale));
        k = end;
    }
}

namespace {

// plot_byte for size data bytes in a row, from column col on; where the
// scale is 1 the bytes inside the row are ORed in directly, shifted for an
// unaligned column.
void plot_bytes(std::uint8_t* row, std::int32_t width, std::int64_t col, const std::uint8_t* data,
                std::size_t size, std::int32_t dot_scale)
{
    if (dot_scale <= 0)
        return;
    const std::int64_t step = 8 * static_cast<std::int64_t>(dot_scale);
    std::size_t i = 0;
    // Bytes that reach left of column 0, and those cut at the right (below),
    // go through plot_byte, which clips them.
    for (; i < size && col < 0; ++i, col += step)
        plot_byte(row, width, col, data[i], dot_scale);
    std::size_t inside = 0;
    if (i < size && col < width)
        inside = std::min<std::size_t>(size - i, static_cast<std::size_t>((width - col) / step));
    if (dot_scale == 1 && inside > 0) {
        std::uint8_t* p = row + (col >> 3);
        const unsigned shift = static_cast<unsigned>(col & 7);
        const std::uint8_t* src = data + i;
        if (shift == 0) {
            for (std::size_t k = 0; k < inside; ++k)
                p[k] |= src[k];
        } else {
            // Each byte straddles two bytes of the row; both lie inside it.
            for (std::size_t k = 0; k < inside; ++k) {
                p[k] |= static_cast<std::uint8_t>(src[k] >> shift);
                p[k + 1] |= static_cast<std::uint8_t>(src[k] << (8 - shift));
            }
        }
        i += inside;
        col += static_cast<std::int64_t>(inside) * step;
    }
    for (; i < size; ++i, col += step)
        plot_byte(row, width, col, data[i], dot_scale);
}

} // namespace

void plot_run(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint64_t length)
{
    const std::int64_t first = std::max<std::int64_t>(col, 0);
    std::int64_t last = width; // one past
    if (col < width && length < static_cast<std::uint64_t>(width - col))
        last = col + static_cast<std::int64_t>(length);
    if (first < last)
        fill_dots(row, first, last - first);
}

namespace {

// plot_byte for copies copies of b side by side from column col on, a
// blank or full byte as one stretch; returns the column after them (or a
// column at or past the width, where it stops).
std::int64_t plot_copies(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint8_t b,
                         std::uint32_t copies, std::int32_t dot_scale)
{
    const std::int64_t step = 8 * static_cast<std::int64_t>(dot_scale);
    if (b == 0x00 || b == 0xFF) {
        // A stretch of blank or of set dots: one step for all copies.
        const std::uint64_t length = copies * static_cast<std::uint64_t>(step);
        if (b == 0xFF)
            plot_run(row, width, col, length);
        return col + static_cast<std::int64_t>(length);
    }
    for (std::uint32_t k = copies; k > 0 && col < width; --k) {
        plot_byte(row, width, col, b, dot_scale);
        col += step;
    }
    return col;
}

// ---- Measuring and drawing a row, by its mode ------------------------------

template <typename Mode>
std::uint64_t measure_as(InputStream& in, std::uint32_t count)
{
    if constexpr (Mode::width == Width::count) {
        skip_bytes(in, static_cast<std::int32_t>(count));
        return count;
    } else {
        std::uint64_t length = 0;
        const auto literal = [&](const std::uint8_t*, std::size_t size) {
            length += size;
            return true;
        };
        const auto run = [&](std::uint8_t, std::uint32_t copies) {
            length += copies;
            return true;
        };
        Decoder<Mode> decoder(count);
        std::uint32_t n = count;
        while (n > 0) {
            if (decoder.at_control()) {
                const std::uint32_t used = whole_records<Mode>(in, n, literal, run);
                if (used != 0) {
                    n -= used;
                    continue;
                }
            } else if (decoder.literals != 0) {
                // Literal data, whatever its values: passed over.
                const std::size_t take = std::min<std::size_t>({decoder.literals, n, in.available()});
                if (take > 0) {
                    in.advance(take);
                    length += decoder.template take_literals<Use::measure>(static_cast<std::uint32_t>(take));
                    n -= static_cast<std::uint32_t>(take);
                    continue;
                }
            }
            --n;
            const int b = in.get();
            if (b < 0)
                return length + decoder.template take_missing<Use::measure>(std::uint64_t{n} + 1);
            length += decoder.template take<Use::measure>(static_cast<std::uint8_t>(b));
        }
        return length;
    }
}

template <typename Mode>
void draw_as(InputStream& in, std::uint32_t count, std::uint8_t* row, std::int32_t width, std::int64_t col,
             std::int32_t dot_scale)
{
    constexpr bool draws = has_data<Mode>();
    if (!draws || dot_scale <= 0) {
        // Every byte is a control byte that announces nothing, or no pixel
        // has a dot.
        in.discard(count);
        return;
    }
    const std::int64_t step = 8 * static_cast<std::int64_t>(dot_scale);
    // The common records (blank runs, literals at scale 1 that start on a
    // byte of the row and end inside it) are done right here.
    const auto literal = [&](const std::uint8_t* data, std::size_t size) {
        const std::int64_t end = col + static_cast<std::int64_t>(size) * step;
        if (dot_scale == 1 && col >= 0 && (col & 7) == 0 && end <= width) {
            std::uint8_t* p = row + (col >> 3);
            for (std::size_t k = 0; k < size; ++k)
                p[k] |= data[k];
        } else {
            plot_bytes(row, width, col, data, size, dot_scale);
        }
        col = end;
        return col < width;
    };
    const auto run = [&](std::uint8_t b, std::uint32_t copies) {
        if (b == 0x00)
            col += static_cast<std::int64_t>(copies) * step;
        else
            col = plot_copies(row, width, col, b, copies, dot_scale);
        return col < width;
    };
    Decoder<Mode> decoder(count);
    std::uint32_t n = count;
    while (n > 0) {
        if (col >= width) {
            in.discard(n); // nothing more can land inside the row
            return;
        }
        if (decoder.at_control()) {
            const std::uint32_t used = whole_records<Mode>(in, n, literal, run);
            if (used != 0) {
                n -= used;
                continue;
            }
        } else if (decoder.literals != 0) {
            // Literal data bytes, taken in place where the input has them at
            // hand, as far as they can reach into the row.
            const auto reach = static_cast<std::uint64_t>((width - col + step - 1) / step);
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>({decoder.literals, n, in.available(), reach}));
            if (take > 0) {
                plot_bytes(row, width, col, in.peek(), take, dot_scale);
                in.advance(take);
                decoder.template take_literals<Use::draw>(static_cast<std::uint32_t>(take));
                n -= static_cast<std::uint32_t>(take);
                col += static_cast<std::int64_t>(take) * step;
                continue;
            }
        }
        // A record cut off where the bytes at hand end: byte by byte.
        --n;
        const int b = in.get();
        if (b < 0) {
            // The input has ended: this byte and the n after it read as
            // missing_byte, whose dots are all set, so what is left of the
            // row is one stretch of set dots.  (A failed read counts the
            // same; the next token then stops the run with its error.)
            static_assert(missing_byte == 0xFF);
            const std::uint64_t copies = decoder.template take_missing<Use::draw>(std::uint64_t{n} + 1);
            plot_run(row, width, col, copies * static_cast<std::uint64_t>(step));
            return;
        }
        const std::uint32_t copies = decoder.template take<Use::draw>(static_cast<std::uint8_t>(b));
        if (copies != 0)
            col = plot_copies(row, width, col, static_cast<std::uint8_t>(b), copies, dot_scale);
    }
}

// The work of one mode on one row, chosen once per row.
struct RowCodec {
    std::uint64_t (*measure)(InputStream& in, std::uint32_t count);
    void (*draw)(InputStream& in, std::uint32_t count, std::uint8_t* row, std::int32_t width, std::int64_t col,
                 std::int32_t dot_scale);
};

template <typename Mode>
constexpr RowCodec codec = {measure_as<Mode>, draw_as<Mode>};

// The one place that maps the numbers of the modes to their definitions.
const RowCodec& codec_for(std::int16_t compression)
{
    static constexpr RowCodec by_mode[] = {codec<Unencoded>, codec<RepeatPairs>, codec<PackBits>};
    if (compression >= 0 && compression < static_cast<std::int16_t>(std::size(by_mode)))
        return by_mode[compression];
    return codec<Undefined>;
}

} // namespace

std::uint64_t measure_row(InputStream& in, std::int16_t compression, std::uint32_t count)
{
    return codec_for(compression).measure(in, count);
}

void draw_row(InputStream& in, std::int16_t compression, std::uint32_t count, std::uint8_t* row,
              std::int32_t width, std::int64_t col, std::int32_t dot_scale)
{
    codec_for(compression).draw(in, count, row, width, col, dot_scale);
}

} // namespace dotweave::detail

// ---- Raster rows in the passes -------------------------------------------------

namespace dotweave {

namespace {

using detail::codec_for;
using detail::RowCodec;

void measure(Converter& conv, std::int32_t x0, std::int32_t y0, std::uint32_t count)
{
    Interpreter& st = conv.interp;
    const std::uint64_t length = codec_for(st.compression).measure(conv.in, count);
    // Rows far wider than any image make these wrap; the size check of the
    // row store then refuses the image, or a wrapped extent draws nothing.
    const std::int32_t dots = wrap_mul(wrap_mul(st.dot_scale, static_cast<std::int32_t>(static_cast<std::uint32_t>(length))),
                                       8 * UNITS_PER_DOT);
    const std::int32_t x_last = wrap_sub(wrap_add(x0, dots), UNITS_PER_DOT);
    const std::int32_t y_last = wrap_add(y0, wrap_mul(st.dot_scale - 1, UNITS_PER_DOT));

    Extent& e = conv.extent;
    e.min_x = std::min(e.min_x, x0);
    e.min_y = std::min(e.min_y, y0);
    e.max_x = std::max(e.max_x, x_last);
    e.max_y = std::max(e.max_y, y_last);
}

// The marking pass notes where each row's data begins; the drawing passes
// ask for the memory of the header of the row `distance` rows ahead (it
// ends just before that row's data).
void use_hints(Converter& conv)
{
    RowHints& hints = conv.hints;
    const std::uint32_t k = hints.next++;
    if (conv.interp.phase() == Phase::mark) {
        const std::int64_t at = conv.in.tell();
        if (k < hints.size && at > 0 && at <= static_cast<std::int64_t>(UINT32_MAX))
            hints.offset[k] = static_cast<std::uint32_t>(at);
        return;
    }
    const std::uint32_t ahead = k + RowHints::distance;
    if (ahead < hints.size)
        conv.in.prefetch(static_cast<std::int64_t>(hints.offset[ahead]) - 8);
}

void place_and_draw(Converter& conv, std::int32_t x0, std::int32_t y0, std::uint32_t count)
{
    Interpreter& st = conv.interp;
    InputStream& in = conv.in;
    const std::int64_t row = wrap_sub(y0, conv.extent.min_y) / UNITS_PER_DOT;
    // Where the data begins, and the mode's codec, are taken when the first
    // output row takes the raster row: most raster rows of a drawing pass
    // lie outside its band and are only passed over.
    const RowCodec* codec = nullptr;
    std::int64_t start = 0;

    for (std::int32_t j = 0; j < st.dot_scale; ++j) {
        std::uint8_t* buffer = row_lookup(conv, row + j);
        if (buffer == nullptr)
            continue;
        if (codec == nullptr) {
            codec = &codec_for(st.compression);
            start = in.tell();
        } else if (in.tell() != start) {
            in.seek(start);
        }
        const std::int64_t col = wrap_sub(x0, conv.extent.min_x) / UNITS_PER_DOT;
        codec->draw(in, count, buffer, conv.rows.params.width, col, st.dot_scale);
    }
    // Past the data when no output row took it; after a drawn row the input
    // already stands there, unless the input ended inside the data.
    if (codec == nullptr || in.tell() != start + count)
        skip_bytes(in, static_cast<std::int32_t>(count));
}

} // namespace

void raster_row(Converter& conv)
{
    Interpreter& st = conv.interp;
    if (!st.graphics_on)
        fatal(conv.console, "Missing `start of graphics'");

    const std::int32_t x0 = wrap_add(st.raster_left, st.raster_xoff);
    const std::int32_t y0 = st.cur_y;
    const std::uint32_t count = st.value_int > 0 ? static_cast<std::uint32_t>(st.value_int) : 0;

    if (st.phase() == Phase::measure) {
        if (conv.hints.rows_in_pass_1 < RowHints::max_rows)
            ++conv.hints.rows_in_pass_1;
        measure(conv, x0, y0, count);
    } else {
        use_hints(conv);
        place_and_draw(conv, x0, y0, count);
    }

    st.cur_y = wrap_add(st.cur_y, wrap_mul(UNITS_PER_DOT, st.dot_scale));
    st.raster_xoff = 0;
}

} // namespace dotweave
