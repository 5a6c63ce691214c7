// Command-line parameters of the relativizer: positional parameters and
// named ones (a switch character, one letter, optionally ":" and a value).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"

namespace inlayer {

inline constexpr int MAX_POSITIONAL = 100;

struct Params {
    // words[0] is the program's name; the parameters are words[1..].
    std::vector<std::string> words;
    std::int16_t pos_count = 0;
    std::array<std::size_t, MAX_POSITIONAL + 1> pos_index{}; // word numbers, 1-based
    std::array<std::size_t, 26> named_index{};               // A..Z, 0 = not given

    Params() : words(1) {}
    // The shell has already split and unquoted the words; empty words
    // cannot be told apart from none at all and are left out.
    Params(int argc, const char* const* argv);
};

// Checks the whole command line; a wrong one ends in Param_Err.
void Param_Init(Params& params, Console& con, std::int16_t min_pos, std::int16_t max_pos,
                std::string_view names, std::string_view switches);

// The n-th positional parameter; empty when there is none.
std::string Param_Pos(const Params& params, std::int16_t n);

// Empty when the named parameter was not given, a single blank when it was
// given without a value, else its value.
std::string Param_Named(const Params& params, char letter);

// Prints an empty line, the message and "Programmabbruch!", then stops with
// the command-line exit status.
[[noreturn]] void Param_Err(Console& con, std::int16_t nr, std::string_view text);

// value as decimal text, right-aligned in |width| columns (at most 250),
// with the leading blanks replaced by fill (never the last character); a
// negative width also cuts a longer text to its last |width| characters.
std::string Num_Str(std::int32_t value, std::int16_t width, char fill);

} // namespace inlayer
