#include "raster.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "interpreter.hpp"
#include "messages.hpp"
#include "row_store.hpp"
#include "wrap.hpp"

namespace dotweave {

std::uint64_t RowDecoder::feed_missing(std::uint64_t n)
{
    if (mode == 0) {
        std::uint64_t taken = std::min<std::uint64_t>(n, literals);
        literals -= static_cast<std::uint32_t>(taken);
        return taken;
    }
    if (mode != 1 && mode != 2)
        return 0;
    std::uint64_t copies = 0;
    // Finish what is open (at most 128 literal bytes), then the bytes go in
    // pairs: control 255 and data 255, which stands 256 times in mode 1 and
    // twice in mode 2.
    for (; n > 0 && (literals != 0 || repeat != 0); --n)
        copies += feed(0xFF);
    copies += (n / 2) * (mode == 1 ? 256u : 2u);
    if (n % 2 != 0)
        feed(0xFF);
    return copies;
}

namespace {

// The whole records of mode 1 or 2 among the next `limit` bytes that the
// input has at hand: literal(data, n) for n literal data bytes, repeat(b,
// copies) for a data byte that stands copies times; a handler returns
// false to stop (the row is full).  The input is advanced past the records
// handled, and their byte count returned; a record that is cut off where
// those bytes end is left to the caller's byte-by-byte decoding, which
// this skims ahead of: it goes over rows in place with one decision per
// record.
template <typename Literal, typename Repeat>
std::uint32_t whole_records(InputStream& in, std::int16_t mode, std::uint32_t limit, Literal literal,
                            Repeat repeat)
{
    const std::uint8_t* const first = in.peek();
    const std::uint8_t* const end = first + std::min<std::size_t>(limit, in.available());
    const std::uint8_t* p = first;
    if (mode == 1) {
        // (repeat, data) pairs.
        while (end - p >= 2) {
            p += 2;
            if (!repeat(p[-1], p[-2] + 1u))
                break;
        }
    } else if (mode == 2) {
        while (p < end) {
            const std::uint8_t control = *p;
            if (control <= 127) {
                const std::size_t n = control + 1u;
                if (static_cast<std::size_t>(end - p) <= n)
                    break;
                p += 1 + n;
                if (!literal(p - n, n))
                    break;
            } else if (control >= 129) {
                if (end - p < 2)
                    break;
                p += 2;
                if (!repeat(p[-1], 257u - control))
                    break;
            } else {
                ++p; // 128 means nothing
            }
        }
    }
    const auto used = static_cast<std::uint32_t>(p - first);
    in.advance(used);
    return used;
}

} // namespace

std::uint64_t measure_row(InputStream& in, std::int16_t compression, std::uint32_t count)
{
    std::uint64_t length = 0;
    std::uint32_t i = 0;
    if (compression == 1 || compression == 2) {
        i = whole_records(
            in, compression, count,
            [&](const std::uint8_t*, std::size_t n) {
                length += n;
                return true;
            },
            [&](std::uint8_t, std::uint32_t copies) {
                length += copies;
                return true;
            });
    }
    if (compression == 1) {
        // Whole pairs are done: i is even.
        for (; i < count; ++i) {
            int b = in.get();
            if (b < 0) {
                // The rest read as 255: each repeat byte among them counts 256.
                std::uint64_t rest = count - i;
                std::uint64_t repeats = (i % 2 == 0) ? (rest + 1) / 2 : rest / 2;
                return length + repeats * 256u;
            }
            if (i % 2 == 0)
                length += static_cast<std::uint32_t>(b) + 1u;
        }
        return length;
    }
    RowDecoder decoder(compression, count - i);
    while (i < count) {
        if (decoder.literals != 0) {
            // Literal data counts one each, whatever its value: passed over.
            const std::size_t take = std::min<std::size_t>({decoder.literals, count - i, in.available()});
            if (take > 0) {
                in.advance(take);
                decoder.literals -= static_cast<std::uint32_t>(take);
                length += take;
                i += static_cast<std::uint32_t>(take);
                continue;
            }
        }
        int b = in.get();
        if (b < 0)
            return length + decoder.feed_missing(count - i);
        length += decoder.feed(static_cast<std::uint8_t>(b));
        ++i;
    }
    return length;
}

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

void plot_run(std::uint8_t* row, std::int32_t width, std::int64_t col, std::uint64_t length)
{
    const std::int64_t first = std::max<std::int64_t>(col, 0);
    std::int64_t last = width; // one past
    if (col < width && length < static_cast<std::uint64_t>(width - col))
        last = col + static_cast<std::int64_t>(length);
    if (first < last)
        fill_dots(row, first, last - first);
}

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

void draw_row(InputStream& in, std::int16_t compression, std::uint32_t count, std::uint8_t* row,
              std::int32_t width, std::int64_t col, std::int32_t dot_scale)
{
    if ((compression != 0 && compression != 1 && compression != 2) || dot_scale <= 0) {
        // Every byte is a control byte that means nothing, or no pixel has
        // a dot.
        in.discard(count);
        return;
    }
    const std::int64_t step = 8 * static_cast<std::int64_t>(dot_scale);
    std::uint32_t n = count;
    if (compression != 0) {
        // The common cases (blank runs, literals at scale 1 that start on a
        // byte of the row and end inside it) are done right here.
        n -= whole_records(
            in, compression, n,
            [&](const std::uint8_t* data, std::size_t size) {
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
            },
            [&](std::uint8_t b, std::uint32_t copies) {
                if (b == 0x00)
                    col += static_cast<std::int64_t>(copies) * step;
                else
                    col = plot_copies(row, width, col, b, copies, dot_scale);
                return col < width;
            });
    }
    RowDecoder decoder(compression, n);
    while (n > 0) {
        if (col >= width) {
            in.discard(n); // nothing more can land inside the row
            return;
        }
        if (decoder.literals != 0) {
            // Literal data bytes, taken in place where the input has them at
            // hand, as far as they can reach into the row.
            const auto reach = static_cast<std::uint64_t>((width - col + step - 1) / step);
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>({decoder.literals, n, in.available(), reach}));
            if (take > 0) {
                plot_bytes(row, width, col, in.peek(), take, dot_scale);
                in.advance(take);
                decoder.literals -= static_cast<std::uint32_t>(take);
                n -= static_cast<std::uint32_t>(take);
                col += static_cast<std::int64_t>(take) * step;
                continue;
            }
        }
        --n;
        int b = in.get();
        if (b < 0) {
            // The input has ended: this byte and the n after it read as 255,
            // so what is left of the row is one stretch of set dots.  (A
            // failed read counts the same; the next token then stops the
            // run with its error.)
            std::uint64_t copies = decoder.feed_missing(std::uint64_t{n} + 1);
            plot_run(row, width, col, copies * static_cast<std::uint64_t>(step));
            return;
        }
        const std::uint32_t copies = decoder.feed(static_cast<std::uint8_t>(b));
        if (copies != 0)
            col = plot_copies(row, width, col, static_cast<std::uint8_t>(b), copies, dot_scale);
    }
}

namespace {

void measure(Converter& conv, std::int32_t x0, std::int32_t y0, std::uint32_t count)
{
    Interpreter& st = conv.interp;
    std::uint64_t length;
    if (st.compression == 1 || st.compression == 2) {
        length = measure_row(conv.in, st.compression, count);
    } else {
        length = count;
        skip_bytes(conv.in, static_cast<std::int32_t>(count));
    }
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
    // Where the data begins, noted when the first output row takes it: most
    // raster rows of a drawing pass lie outside its band and are only
    // passed over.
    bool taken = false;
    std::int64_t start = 0;

    for (std::int32_t j = 0; j < st.dot_scale; ++j) {
        std::uint8_t* buffer = row_lookup(conv, row + j);
        if (buffer == nullptr)
            continue;
        if (!taken) {
            taken = true;
            start = in.tell();
        } else if (in.tell() != start) {
            in.seek(start);
        }
        const std::int64_t col = wrap_sub(x0, conv.extent.min_x) / UNITS_PER_DOT;
        draw_row(in, st.compression, count, buffer, conv.rows.params.width, col, st.dot_scale);
    }
    // Past the data when no output row took it; after a drawn row the input
    // already stands there, unless the input ended inside the data.
    if (!taken || in.tell() != start + count)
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
