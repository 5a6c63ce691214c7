#include "pcl_token.hpp"

#include <algorithm>

namespace dotweave {

namespace {

// The bytes of a sequence, read in place through a pointer of its own: a
// local that stays in a register, where the stream's would be reloaded
// after every byte stored into the token.  When the bytes at hand run out
// it reads from the stream itself.  sync() must be called before the stream
// is used otherwise.
class Cursor {
public:
    explicit Cursor(InputStream& in) : in_(in), p_(in.peek()), end_(p_ + in.available()) {}

    // Inside a sequence only the end-of-file flag counts; a failed read
    // gives 255, which ends the sequence like any other unexpected
    // character.
    int next()
    {
        if (p_ != end_)
            return *p_++;
        sync();
        const int c = in_.get();
        p_ = in_.peek();
        end_ = p_ + in_.available();
        return c < 0 ? 0xFF : c;
    }

    void sync() { in_.advance(static_cast<std::size_t>(p_ - in_.peek())); }

private:
    InputStream& in_;
    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool starts_value(int c) { return is_digit(c) || c == '+' || c == '-' || c == '.' || c == ' '; }

} // namespace

void token_reset(pcl_token& token)
{
    token.chain = false;
    token.kind = TOK_INVALID;
}

void read_escape(InputStream& in, pcl_token& token)
{
    Cursor cursor(in);
    token.kind = TOK_INVALID;
    if (!token.chain) {
        token.group = static_cast<std::uint8_t>(cursor.next());
        if (in.eof()) {
            cursor.sync();
            return;
        }
    }

    if (token.group < 0x21 || token.group > 0x2F) {
        // A two-character sequence such as ESC E.
        cursor.sync();
        token.chain = false;
        token.ch = token.group;
        token.group = 0;
        token.param = 0;
        token.term = 0;
        token.chain_param = 0;
        token.kind = TOK_ESC;
        return;
    }

    int c = cursor.next();
    if (token.chain) {
        token.param = token.chain_param;
    } else if (starts_value(c)) {
        token.param = 0;
    } else {
        token.param = static_cast<std::uint8_t>(c);
        c = cursor.next();
    }

    while (c == ' ')
        c = cursor.next();
    int length = 0;
    if (c == '+' || c == '-') {
        token.value[length++] = static_cast<char>(c);
        c = cursor.next();
    }
    bool has_point = false;
    while (is_digit(c) || (c == '.' && !has_point)) {
        if (length == PCL_VALUE_MAX) {
            // Too long to be a value: the rest of the sequence stays unread.
            cursor.sync();
            token.value[length] = '\0';
            return;
        }
        has_point = has_point || c == '.';
        token.value[length++] = static_cast<char>(c);
        c = cursor.next();
    }
    cursor.sync();
    token.value[length] = '\0';

    if (c >= 'a' && c <= 'z') {
        token.chain = true;
        c -= 'a' - 'A';
    } else {
        token.chain = false;
    }
    token.term = static_cast<std::uint8_t>(c);

    if (in.eof())
        return;
    token.kind = TOK_PARAM;
    token.chain_param = token.param;
}

namespace {

// ESC * b # W, the header of a raster row, starts most tokens of a graphics
// file and is read again in every pass.  When it lies whole in the bytes at
// hand, plainly written (the group, the parameter b, digits if any, W), it is
// taken in one go, with the result read_escape would give; anything else is
// left to read_escape.
bool read_row_header(InputStream& in, pcl_token& token)
{
    const std::uint8_t* p = in.peek();
    const std::size_t n = in.available();
    if (n < 4 || p[0] != '*' || p[1] != 'b')
        return false;
    // The digits go straight into the value text; when the header turns
    // out not to be plain (too long a value, or the end of the bytes at
    // hand before its end), read_escape writes the value text afresh.
    const std::size_t limit = std::min<std::size_t>(n - 2, PCL_VALUE_MAX + 1);
    std::size_t length = 0;
    for (; length < limit && is_digit(p[2 + length]); ++length)
        token.value[length] = static_cast<char>(p[2 + length]);
    if (length > PCL_VALUE_MAX)
        return false;
    const std::size_t end = 2 + length;
    if (end == n || p[end] != 'W')
        return false;
    token.value[length] = '\0';
    token.group = '*';
    token.param = 'b';
    token.term = 'W';
    token.chain = false;
    token.chain_param = 'b';
    token.kind = TOK_PARAM;
    in.advance(end + 1);
    return true;
}

} // namespace

int next_token(InputStream& in, pcl_token& token)
{
    int b = in.get();
    if (token.chain && b >= 32) {
        // The chained sequence goes on with this byte.
        in.unget(static_cast<std::uint8_t>(b));
        read_escape(in, token);
        return token.kind;
    }
    token.chain = false;
    token.ch = static_cast<std::uint8_t>(b);

    if (in.eof())
        token.kind = TOK_EOF;
    else if (in.error())
        token.kind = TOK_INVALID;
    else if (b == 8 || b == 10 || b == 12 || b == 13 || b == 14 || b == 15)
        token.kind = TOK_FORMAT;
    else if (b == 27) {
        if (!read_row_header(in, token))
            read_escape(in, token);
    }
    else if (b < 32)
        token.kind = TOK_CONTROL;
    else
        token.kind = TOK_TEXT;
    return token.kind;
}

} // namespace dotweave
