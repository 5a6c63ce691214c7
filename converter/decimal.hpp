// Decimal numbers to doubles, exactly and alike everywhere.
//
// The value of a PCL sequence may be a real ("ESC & a 720.5 H"), and the
// position it gives must not depend on the machine: the same print file
// must draw the same bitmap on every platform, under every locale and with
// every C++ library.  So the text is converted here, in integer arithmetic,
// to the nearest double (ties to even), as a correct strtod would in the
// "C" locale.
#pragma once

#include <string_view>

namespace dotweave {

// The most digits a text may hold (value texts are at most 31 characters).
inline constexpr int decimal_digits_max = 38;

// The double nearest to the number that digits, with at most one '.'
// among them, spell: "720", "0.5", "5.", ".25".  0 when the text holds no
// digit ("", ".").  A text with any other character, a second '.', or more
// than decimal_digits_max digits is no such number and gives NaN.
double decimal_to_double(std::string_view text) noexcept;

} // namespace dotweave
