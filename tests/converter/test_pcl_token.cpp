// The token reader: every token kind, chains, value texts, the end of the
// input inside a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcl_token.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using test::bytes;
using test::esc;

// What a token is expected to be; fields left at -1 (or a null value) are
// not checked.
struct Expect {
    // The token kind is always checked, so it has no unchecked default.
    int kind;
    int ch = -1;
    int group = -1;
    int param = -1;
    const char* value = nullptr;
    int term = -1;
    // The chain is compared as a truth value, so 1 stands for any chained token.
    int chain = -1;
};

// A parameterized sequence always starts with ESC, 27, so ch is fixed here.
Expect param(int group, int param_char, const char* value, int term, int chain = 0)
{
    return {TOK_PARAM, 27, group, param_char, value, term, chain};
}

struct Case {
    const char* name;
    std::string input;
    std::vector<Expect> tokens; // then TOK_EOF, unless the last is TOK_INVALID
};

// The table pins down the reader's rules. A lowercase terminator chains and is reported uppercase.
// A value holds at most 31 characters, sign included, and a 32nd makes the token invalid. A second
// point, a blank after digits or a high byte ends the value as its terminator. Input that ends
// before a terminator gives TOK_INVALID.
std::vector<Case> cases()
{
    return {
        {"two_character_escape", esc("E"), {{TOK_ESC, 'E', 0, 0, nullptr, 0, 0}}},
        {"resolution", esc("* t 300 R"), {param('*', 't', "300", 'R')}},
        {"no_parameter_character", esc("( 8 U"), {param('(', 0, "8", 'U')}},
        {"empty_value", esc("* r B"), {param('*', 'r', "", 'B')}},
        {"chain", esc("& l 1 o 2 A"), {param('&', 'l', "1", 'O', 1), param('&', 'l', "2", 'A', 0)}},
        {"sign", esc("* p + 300 X"), {param('*', 'p', "+300", 'X')}},
        {"percent_group", esc("% 0 A"), {param('%', 0, "0", 'A')}},
        {"negative_real", esc("& a") + "-0.555V", {param('&', 'a', "-0.555", 'V')}},
        {"second_point_terminates", esc("& a") + "1.2.5V",
         {param('&', 'a', "1.2", '.'), {TOK_TEXT, '5'}, {TOK_TEXT, 'V'}}},
        {"blanks_before_value", esc("* p") + "   300X", {param('*', 'p', "300", 'X')}},
        {"blank_after_group_means_no_parameter", esc("*") + " 5X", {param('*', 0, "5", 'X')}},
        {"blank_as_terminator", esc("* p") + "5 X", {param('*', 'p', "5", ' '), {TOK_TEXT, 'X'}}},
        {"chain_broken_by_cr", esc("& l 1 o") + "\rx",
         {param('&', 'l', "1", 'O', 1), {TOK_FORMAT, '\r'}, {TOK_TEXT, 'x'}}},
        {"chain_broken_by_esc", esc("& l 1 o") + esc("E"), {param('&', 'l', "1", 'O', 1), {TOK_ESC, 'E'}}},
        {"chain_goes_on_with_high_byte", esc("& l 1 o") + "\x80",
         {param('&', 'l', "1", 'O', 1), param('&', 'l', "", 0x80, 0)}},
        {"chain_with_data_in_the_middle", esc("* b 2 m 3 W") + "ABC" + esc("* b 1 w") + "Dx",
         {param('*', 'b', "2", 'M', 1), param('*', 'b', "3", 'W', 0), {TOK_TEXT, 'A'}, {TOK_TEXT, 'B'},
          {TOK_TEXT, 'C'}, param('*', 'b', "1", 'W', 1), param('*', 'b', "", 'D', 0), {TOK_TEXT, 'x'}}},
        {"esc_esc", "\x1b\x1b" "A", {{TOK_ESC, 27, 0, 0, nullptr, 0}, {TOK_TEXT, 'A'}}},
        {"esc_control_byte", "\x1b\x09", {{TOK_ESC, 9}}},
        {"format_bytes", "\b\n\f\r\x0e\x0f",
         {{TOK_FORMAT, 8}, {TOK_FORMAT, 10}, {TOK_FORMAT, 12}, {TOK_FORMAT, 13}, {TOK_FORMAT, 14},
          {TOK_FORMAT, 15}}},
        {"control_bytes", bytes({0, 7, 9, 11, 16, 26, 28, 31}),
         {{TOK_CONTROL, 0}, {TOK_CONTROL, 7}, {TOK_CONTROL, 9}, {TOK_CONTROL, 11}, {TOK_CONTROL, 16},
          {TOK_CONTROL, 26}, {TOK_CONTROL, 28}, {TOK_CONTROL, 31}}},
        {"text_bytes", bytes({32, 'a', 127, 128, 255}),
         {{TOK_TEXT, 32}, {TOK_TEXT, 'a'}, {TOK_TEXT, 127}, {TOK_TEXT, 128}, {TOK_TEXT, 255}}},
        {"delete_and_high_bytes_inside_a_sequence", esc("*") + "\x7f" "5\xff",
         {param('*', 0x7f, "5", 0xff)}},
        {"value_of_31_digits", esc("* p") + std::string(31, '9') + "X",
         {param('*', 'p', "9999999999999999999999999999999", 'X')}},
        {"sign_and_30_digits", esc("* p -") + std::string(30, '7') + "X",
         {param('*', 'p', "-777777777777777777777777777777", 'X')}},
        {"value_of_32_digits", esc("* p") + std::string(32, '9') + "X", {{TOK_INVALID}}},
        {"sign_and_31_digits", esc("* p +") + std::string(31, '1') + "X", {{TOK_INVALID}}},
        {"ends_after_esc", "\x1b", {{TOK_INVALID}}},
        {"ends_after_group", esc("*"), {{TOK_INVALID}}},
        {"ends_after_parameter", esc("* p"), {{TOK_INVALID}}},
        {"ends_inside_value", esc("* p 12"), {{TOK_INVALID}}},
        {"ends_after_terminator", esc("* p 12 X"), {param('*', 'p', "12", 'X')}},
        {"chain_ends_with_file", esc("* p 12 x"), {param('*', 'p', "12", 'X', 1)}},
        {"empty_input", "", {}},
    };
}

// Tokens are read one after another from the same stream. Each expectation therefore also checks
// where the previous token left the stream.
TEST(PclToken, ReadsEveryKind)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        InputStream in;
        in.open_memory(reinterpret_cast<const std::uint8_t*>(c.input.data()), c.input.size());
        pcl_token token;
        token_reset(token);
        for (std::size_t i = 0; i < c.tokens.size(); ++i) {
            SCOPED_TRACE("token " + std::to_string(i));
            const Expect& e = c.tokens[i];
            // The return value and token.kind must agree, so a caller may use either.
            ASSERT_EQ(next_token(in, token), e.kind);
            EXPECT_EQ(token.kind, e.kind);
            if (e.ch >= 0) {
                EXPECT_EQ(token.ch, e.ch);
            }
            if (e.group >= 0) {
                EXPECT_EQ(token.group, e.group);
            }
            if (e.param >= 0) {
                EXPECT_EQ(token.param, e.param);
            }
            if (e.value != nullptr) {
                EXPECT_STREQ(token.value, e.value);
            }
            if (e.term >= 0) {
                EXPECT_EQ(token.term, e.term);
            }
            if (e.chain >= 0) {
                EXPECT_EQ(token.chain, e.chain != 0);
            }
        }
        // After TOK_INVALID, nothing more is asked of the stream. Otherwise the end must repeat,
        // so a reader loop can call next_token again after TOK_EOF.
        if (c.tokens.empty() || c.tokens.back().kind != TOK_INVALID) {
            EXPECT_EQ(next_token(in, token), TOK_EOF);
            EXPECT_EQ(next_token(in, token), TOK_EOF); // and it stays there
        }
    }
}

// "ESC * b 3 W" is five bytes long. The reader must stop right after the W, so that the row data
// that follows, starting here with an ESC byte, is left for the caller.
TEST(PclToken, LeavesTheStreamOnTheByteAfterTheTerminator)
{
    const std::string input = esc("* b 3 W") + "\x1b\x00\xff";
    InputStream in;
    in.open_memory(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    pcl_token token;
    token_reset(token);
    ASSERT_EQ(next_token(in, token), TOK_PARAM);
    EXPECT_EQ(in.tell(), 5);
    EXPECT_EQ(in.get(), 0x1b);
}

// Every header is run with and without trailing bytes. This way each one is tested both at the end
// of the input and in the middle.
TEST(PclToken, RowHeadersReadInOneGoMatchTheGeneralReader)
{
    // next_token takes a plain ESC * b # W whole; read_escape is the
    // general reader.  Both must leave the same record and position, for
    // plain headers and for everything that only looks like one.
    const std::string digits31(31, '7');
    // These are near misses of a plain header: 32 digits, a point, a lowercase w, a missing value,
    // a sign, blanks, the wrong group or parameter, a missing terminator, and two headers in a
    // row.
    const std::string inputs[] = {
        "*b0W", "*b232W", "*b" + digits31 + "W", "*b" + digits31 + "7W", "*b12.5W", "*b12w", "*bW", "*b-5W",
        "*b+5W", "*b 12W", "*b12 W", "*B12W", "*c12W", "*b12", "*b", "*", "*b12\x1b", "*b12W\x1b*b3W",
    };
    for (const std::string& input : inputs) {
        for (const std::string& tail : {std::string(), std::string("xyz")}) {
            const std::string text = "\x1b" + input + tail;
            SCOPED_TRACE(text);
            InputStream fast;
            fast.open_memory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            pcl_token a;
            token_reset(a);
            next_token(fast, a);

            InputStream general;
            general.open_memory(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            pcl_token b;
            token_reset(b);
            // read_escape expects the ESC already consumed and the token primed as next_token
            // leaves it: ch 27 and no chain in progress.
            ASSERT_EQ(general.get(), 27);
            b.chain = false;
            b.ch = 27;
            read_escape(general, b);

            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(a.ch, b.ch);
            EXPECT_EQ(a.group, b.group);
            EXPECT_EQ(a.param, b.param);
            EXPECT_EQ(a.term, b.term);
            EXPECT_STREQ(a.value, b.value);
            EXPECT_EQ(a.chain, b.chain);
            EXPECT_EQ(a.chain_param, b.chain_param);
            // The position and end flag must match too. Otherwise the next read after a fast
            // header would start somewhere else.
            EXPECT_EQ(fast.tell(), general.tell());
            EXPECT_EQ(fast.eof(), general.eof());
        }
    }
}

// The 2A would continue the chain. After token_reset it is plain text, and the reset token reads
// as TOK_INVALID until the next read.
TEST(PclToken, ResetEndsAChain)
{
    const std::string input = esc("& l 1 o") + "2A";
    InputStream in;
    in.open_memory(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    pcl_token token;
    token_reset(token);
    ASSERT_EQ(next_token(in, token), TOK_PARAM);
    ASSERT_TRUE(token.chain);
    token_reset(token);
    EXPECT_EQ(token.kind, TOK_INVALID);
    EXPECT_EQ(next_token(in, token), TOK_TEXT);
    EXPECT_EQ(token.ch, '2');
}

} // namespace
} // namespace dotweave
