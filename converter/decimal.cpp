#include "decimal.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dotweave {

namespace {

// An unsigned integer of 256 bits, enough for the digits (below 10^38,
// under 2^127) shifted left by up to 55 + 127 bits.  Limbs of 32 bits, the
// least significant first, so that every product fits in 64 bits.
class Big {
public:
    static constexpr int limbs = 8;

    // *this = *this * m + a
    void mul_add(std::uint32_t m, std::uint32_t a) noexcept
    {
        std::uint64_t carry = a;
        for (auto& limb : limb_) {
            const std::uint64_t v = std::uint64_t{limb} * m + carry;
            limb = static_cast<std::uint32_t>(v);
            carry = v >> 32;
        }
    }

    int bit_length() const noexcept
    {
        for (int i = limbs - 1; i >= 0; --i) {
            const std::uint32_t v = limb_[static_cast<std::size_t>(i)];
            if (v != 0)
                return 32 * i + std::bit_width(v);
        }
        return 0;
    }

    bool is_zero() const noexcept { return bit_length() == 0; }

    // The caller keeps the result within 256 bits.
    Big shifted_left(int n) const noexcept
    {
        Big r;
        const int whole = n / 32;
        const int bits = n % 32;
        for (int i = limbs - 1; i >= whole; --i) {
            const auto from = static_cast<std::size_t>(i - whole);
            std::uint32_t v = limb_[from] << bits;
            if (bits != 0 && from > 0)
                v |= limb_[from - 1] >> (32 - bits);
            r.limb_[static_cast<std::size_t>(i)] = v;
        }
        return r;
    }

    friend bool operator>=(const Big& a, const Big& b) noexcept
    {
        for (int i = limbs - 1; i >= 0; --i) {
            const auto k = static_cast<std::size_t>(i);
            if (a.limb_[k] != b.limb_[k])
                return a.limb_[k] > b.limb_[k];
        }
        return true;
    }

    // *this -= b, where *this >= b.
    void subtract(const Big& b) noexcept
    {
        std::uint64_t borrow = 0;
        for (std::size_t i = 0; i < limb_.size(); ++i) {
            const std::uint64_t v = std::uint64_t{limb_[i]} - b.limb_[i] - borrow;
            limb_[i] = static_cast<std::uint32_t>(v);
            borrow = (v >> 32) & 1u;
        }
    }

private:
    std::array<std::uint32_t, limbs> limb_{};
};

// The texts of nearly every print file: at most 15 digits.  Their digits
// and the power of ten below them are then exact doubles (both under
// 2^53), and one IEEE division rounds their quotient to the nearest double,
// ties to even, just as the long division below does.  false for any other
// text, which the long division takes.
constexpr int short_digits_max = 15;
constexpr double exact_powers_of_ten[short_digits_max + 1] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool short_decimal_to_double(std::string_view text, double& value) noexcept
{
    std::uint64_t digits = 0;
    int count = 0;
    int fraction_digits = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && count < short_digits_max) {
            digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
            fraction_digits += point ? 1 : 0;
            ++count;
        } else {
            return false;
        }
    }
    value = static_cast<double>(digits) / exact_powers_of_ten[fraction_digits];
    return true;
}

} // namespace

double decimal_to_double(std::string_view text) noexcept
{
    double value = 0.0;
    if (short_decimal_to_double(text, value))
        return value;

    // The number is digits / 10^fraction_digits.
    Big digits;
    Big scale;
    scale.mul_add(1, 1);
    int count = 0;
    bool point = false;
    for (const char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9' && count < decimal_digits_max) {
            digits.mul_add(10, static_cast<std::uint32_t>(c - '0'));
            if (point)
                scale.mul_add(10, 0);
            ++count;
        } else {
            return std::numeric_limits<double>::quiet_NaN();
        }
    }
    if (digits.is_zero())
        return 0.0;

    // Scale the quotient into [2^53, 2^55) by a power of two, on whichever
    // side keeps the numbers whole: q = digits * 2^shift / scale.
    const int shift = 54 + scale.bit_length() - digits.bit_length();
    Big rest = shift > 0 ? digits.shifted_left(shift) : digits;
    const Big divisor = shift < 0 ? scale.shifted_left(-shift) : scale;

    // Long division, one bit of the quotient at a time: it has at most 55.
    std::uint64_t q = 0;
    for (int bit = 54; bit >= 0; --bit) {
        const Big part = divisor.shifted_left(bit);
        if (rest >= part) {
            rest.subtract(part);
            q |= std::uint64_t{1} << bit;
        }
    }

    // The number is (q + rest / divisor) * 2^-shift.  Keep 54 bits of q:
    // 53 for the double and one to round by; whatever lies below decides
    // the ties.
    int exponent = -shift;
    bool below = !rest.is_zero();
    if (q >> 54 != 0) {
        below = below || (q & 1u) != 0;
        q >>= 1;
        ++exponent;
    }
    std::uint64_t mantissa = q >> 1;
    const bool half = (q & 1u) != 0;
    ++exponent;
    if (half && (below || (mantissa & 1u) != 0))
        ++mantissa; // 2^53 at the most: still exact as a double
    // The result lies between 10^-38 and 10^38: ldexp scales it exactly.
    return std::ldexp(static_cast<double>(mantissa), exponent);
}

} // namespace dotweave
