#include "interpreter.hpp"
#include "interpreter_detail.hpp"

#include <cstring>
#include <new>

#include "decimal.hpp"
#include "messages.hpp"
#include "raster.hpp"
#include "row_store.hpp"
#include "wrap.hpp"

namespace dotweave::detail {

std::int32_t value_to_int(const char* text)
{
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    std::uint32_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v * 10u + static_cast<std::uint32_t>(*text - '0');
    return static_cast<std::int32_t>(negative ? 0u - v : v);
}

double value_to_real(const char* text)
{
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // The token reader leaves digits and at most one '.' behind the sign.
    static_assert(PCL_VALUE_MAX <= decimal_digits_max);
    const double v = decimal_to_double(text);
    return negative ? -v : v;
}

} // namespace dotweave::detail

namespace dotweave {

namespace {

using detail::value_to_int;
using detail::value_to_real;

void start_pass_state(Interpreter& st)
{
    st.cur_x = 0;
    st.cur_y = 0;
    st.hmi = 7200;
    st.vmi = 12000;
    st.dot_scale = 1;
    st.pos_depth = 0;
    st.graphics_on = false;
    st.raster_xoff = 0;
    st.compression = 0;
    // raster_left is not reset: ESC * r # A sets it before any row can use it.
}

bool is_relative(const Interpreter& st)
{
    char first = st.token.value[0];
    return first == '+' || first == '-';
}

// Moves the cursor by v when the value text carries a sign, else sets it to v.
void set_x(Interpreter& st, std::int32_t v)
{
    st.cur_x = is_relative(st) ? wrap_add(st.cur_x, v) : v;
}

void set_y(Interpreter& st, std::int32_t v)
{
    st.cur_y = is_relative(st) ? wrap_add(st.cur_y, v) : v;
}

// The notes are printed in pass 1 only, and not at all with -q.
bool notes_on(const Converter& conv)
{
    return conv.interp.phase() == Phase::measure && !conv.options.quiet;
}

void note_ignored(Converter& conv)
{
    if (!notes_on(conv))
        return;
    const pcl_token& token = conv.interp.token;
    say(conv.console, "Parameterized ESC sequence ignored: %c %c %s %c\n", token.group, token.param, token.value,
        token.term);
}

void note_rule_pattern(Converter& conv)
{
    if (!notes_on(conv))
        return;
    say(conv.console, "`Print rule/pattern' not implemented\n");
}

// One parameterized sequence of group &, of group ( or ), of group *.
void do_amp_group(Converter& conv)
{
    Interpreter& st = conv.interp;
    const int param = st.token.param;
    const int term = st.token.term;

    if (param == 'l' && term == 'O') {
        if (st.value_int != 0)
            fatal(conv.console, "Landscape mode not supported");
    } else if (param == 'a' && term == 'H') {
        set_x(st, real_to_i32(st.value_real * UNITS_PER_DECIPOINT));
    } else if (param == 'a' && term == 'V') {
        set_y(st, real_to_i32(st.value_real * UNITS_PER_DECIPOINT));
    } else if (param == 'f' && term == 'S' && st.value_int == 0) {
        if (st.pos_depth == POS_STACK_MAX)
            fatal(conv.console, "Position stack overflow");
        st.pos_stack[static_cast<std::size_t>(st.pos_depth++)] = {st.cur_x, st.cur_y};
    } else if (param == 'f' && term == 'S' && st.value_int == 1) {
        if (st.pos_depth == 0)
            fatal(conv.console, "Position stack underflow");
        const Position& saved = st.pos_stack[static_cast<std::size_t>(--st.pos_depth)];
        st.cur_x = saved.x;
        st.cur_y = saved.y;
    } else if (param == 'a' && term == 'R') {
        set_y(st, real_to_i32(st.vmi * st.value_real));
    } else if (param == 'a' && term == 'C') {
        set_x(st, real_to_i32(st.hmi * st.value_real));
    } else if (param == 'l' && (term == 'P' || term == 'X' || term == 'H')) {
        // page length, copies, paper source: nothing to do for the image
    } else if (param == 'l' && term == 'C') {
        st.vmi = real_to_i32(st.value_real * UNITS_PER_VMI_STEP);
    } else if ((param == 'l' && (term == 'L' || term == 'E' || term == 'T')) ||
               (param == 'a' && term == 'M')) {
        // perforation skip, margins: nothing to do for the image
    } else if (param == 'k' && term == 'H') {
        st.hmi = real_to_i32(st.value_real * UNITS_PER_HMI_STEP);
    } else {
        note_ignored(conv);
    }
}

void do_paren_group(Converter& conv)
{
    Interpreter& st = conv.interp;
    if (st.token.param == 's' && st.token.term == 'W')
        skip_bytes(conv.in, st.value_int); // font data
    else
        note_ignored(conv);
}

void do_star_group(Converter& conv)
{
    Interpreter& st = conv.interp;
    const int param = st.token.param;
    const int term = st.token.term;

    // A raster row, by far the most frequent of all sequences, is looked
    // for first.
    if (param == 'b' && term == 'W') {
        raster_row(conv);
    } else if (param == 't' && term == 'R') {
        // A resolution of 0 has no scale: it is reported and changes nothing.
        if (st.value_int == 0)
            note_ignored(conv);
        else
            st.dot_scale = static_cast<std::int16_t>(300 / st.value_int);
    } else if (param == 'r' && term == 'A') {
        if (st.value_int == 0)
            st.raster_left = 0;
        else if (st.value_int == 1)
            st.raster_left = st.cur_x;
        else
            fatal(conv.console, "Invalid PCL file (ESC * r ... A)");
        st.graphics_on = true;
    } else if (param == 'b' && term == 'M') {
        st.compression = static_cast<std::int16_t>(st.value_int);
    } else if (param == 'b' && term == 'X') {
        st.raster_xoff = wrap_mul(st.value_int, UNITS_PER_DOT);
    } else if (param == 'r' && term == 'B') {
        if (!st.graphics_on)
            fatal(conv.console, "Unexpected `end of graphics'");
        st.graphics_on = false;
        st.compression = 0;
    } else if (param == 'c' && (term == 'A' || term == 'B' || term == 'H' || term == 'V')) {
        // rectangle sizes: no effect without the fill
    } else if (param == 'c' && term == 'P') {
        note_rule_pattern(conv);
    } else if (param == 'p' && term == 'X') {
        set_x(st, wrap_mul(st.value_int, UNITS_PER_DOT));
    } else if (param == 'p' && term == 'Y') {
        set_y(st, wrap_mul(st.value_int, UNITS_PER_DOT));
    } else {
        note_ignored(conv);
    }
}

void do_param(Converter& conv)
{
    Interpreter& st = conv.interp;
    pcl_token& token = st.token;
    if (token.value[0] == '\0')
        std::strcpy(token.value, "0");
    st.value_int = value_to_int(token.value);
    // Only group & takes its value as a real: the conversion, costly next
    // to the rest of a token, is left out for the raster rows.
    st.value_real = token.group == '&' ? value_to_real(token.value) : 0.0;
    switch (token.group) {
    case '&':
        do_amp_group(conv);
        break;
    case '(':
    case ')':
        do_paren_group(conv);
        break;
    case '*':
        do_star_group(conv);
        break;
    default:
        note_ignored(conv);
        break;
    }
}

} // namespace

void run_pass(Converter& conv)
{
    Interpreter& st = conv.interp;
    // Shown as the pass starts.
    if (!conv.options.quiet) {
        if (st.phase() == Phase::draw)
            say(conv.console, "Pass %d [%d%%]\n", st.pass_no, progress_percent(conv.rows));
        else
            say(conv.console, "Pass %d\n", st.pass_no);
    }

    RowHints& hints = conv.hints;
    if (st.phase() == Phase::measure) {
        conv.extent = Extent{};
        conv.rows.row_buffer.reset();
        hints = RowHints{};
    } else {
        conv.in.seek(0);
    }
    if (st.phase() == Phase::mark && hints.rows_in_pass_1 > 0) {
        // Without memory for them the passes simply go without hints.
        hints.offset.reset(new (std::nothrow) std::uint32_t[hints.rows_in_pass_1]());
        hints.size = hints.offset ? hints.rows_in_pass_1 : 0;
    }
    hints.next = 0;
    start_pass_state(st);
    token_reset(st.token);

    for (bool more = true; more;) {
        switch (next_token(conv.in, st.token)) {
        case TOK_INVALID:
            fatal(conv.console, "Invalid PCL file (EOF)");
        case TOK_EOF:
            more = false;
            break;
        case TOK_FORMAT:
            // Only the first page is converted.
            if (st.token.ch == '\f')
                more = false;
            break;
        case TOK_PARAM:
            do_param(conv);
            break;
        default:
            // Text, control codes and two-character sequences move nothing.
            break;
        }
    }
    ++st.pass_no;
}

} // namespace dotweave
