// 32-bit position arithmetic of the converter.
//
// Positions, extents and their differences are 32-bit signed numbers that a
// hostile or merely odd print file can push past their range.  They wrap
// modulo 2^32, as 32-bit two's-complement hardware does, and the wrapping is
// done here on unsigned values so that no signed overflow ever happens.
#pragma once

#include <cstdint>

namespace dotweave {

constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

constexpr std::int32_t wrap_mul(std::int32_t a, std::int32_t b) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A real truncated toward zero into 32 bits.  Values that do not fit, and
// NaN, give INT32_MIN (the "integer indefinite" that x86 conversions give).
constexpr std::int32_t real_to_i32(double v) noexcept
{
    if (!(v > -2147483649.0 && v < 2147483648.0))
        return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

} // namespace dotweave
