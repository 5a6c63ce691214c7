// Internals of the command interpreter, for interpreter.cpp and its tests
// only: the conversion of a sequence's value text.
#pragma once

#include <cstdint>

namespace dotweave::detail {

// The value text of a sequence as a base-10 integer: sign honoured, stops at
// the first character that is not a digit, wraps modulo 2^32.
std::int32_t value_to_int(const char* text);

// The value text of a sequence as a decimal real (0 when it holds no digit).
double value_to_real(const char* text);

} // namespace dotweave::detail
