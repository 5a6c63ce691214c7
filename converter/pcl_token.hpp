// The PCL token reader: cuts the input into single bytes, two-character
// escape sequences and parameterized escape sequences (group, parameter
// character, value text, terminator), one token per call.
//
// It never reads past the end of a sequence, so the data that follows
// ESC * b # W or ESC ( s # W can be read straight from the stream after the
// token.
#pragma once

#include <cstdint>

#include "input_stream.hpp"

namespace dotweave {

// Token kinds; the numbers are part of the reader's contract (5 to 7 unused).
enum : std::int16_t {
    TOK_EOF = 0,     // the input ended between tokens
    TOK_FORMAT = 1,  // BS, LF, FF, CR, SO, SI
    TOK_TEXT = 2,    // any byte of 32 or above
    TOK_ESC = 3,     // ESC and a character outside 0x21..0x2F
    TOK_PARAM = 4,   // a parameterized sequence, or the next element of a chain
    TOK_CONTROL = 8, // every other byte below 32
    TOK_INVALID = 9, // end of input inside a sequence, read error, value too long
};

inline constexpr int PCL_VALUE_MAX = 31;

struct pcl_token {
    std::int16_t kind = TOK_INVALID;
    std::uint8_t ch = 0;      // the byte read; for TOK_ESC the character after ESC
    std::uint8_t group = 0;   // 0x21..0x2F for TOK_PARAM
    std::uint8_t param = 0;   // parameter character as read, 0 when none
    std::uint8_t term = 0;    // terminator, lower case converted to upper case
    char value[PCL_VALUE_MAX + 1] = {}; // sign, digits, at most one '.'
    bool chain = false;       // the last terminator was lower case: the sequence goes on
    std::uint8_t chain_param = 0; // parameter character for the next element of a chain
};

// Starts a pass: no chain open, kind TOK_INVALID.
void token_reset(pcl_token& token);

// Reads the next token into the record and returns its kind.  Fields the
// new token does not set keep their earlier contents.
int next_token(InputStream& in, pcl_token& token);

// Parses what follows an ESC (or the next element of a chain) and sets kind.
void read_escape(InputStream& in, pcl_token& token);

} // namespace dotweave
