// Value texts to doubles: the exact conversion against the compiler's own
// literals, and against the C++ library's std::from_chars over a large set
// of texts such as the token reader makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <version>

#include "decimal.hpp"
#include "interpreter_detail.hpp"
#include "pcl_token.hpp"

#if defined(__cpp_lib_to_chars)
#include <charconv>
#endif

namespace dotweave {
namespace {

using detail::value_to_real;

std::uint64_t bits_of(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Equal to the bit, so that -0.0 and 0.0 differ.
::testing::AssertionResult same_double(const std::string& text, double got, double want)
{
    if (bits_of(got) == bits_of(want))
        return ::testing::AssertionSuccess();
    char message[200];
    std::snprintf(message, sizeof message, "\"%s\" gives %.17g (%016llx), want %.17g (%016llx)", text.c_str(),
                  got, static_cast<unsigned long long>(bits_of(got)), want,
                  static_cast<unsigned long long>(bits_of(want)));
    return ::testing::AssertionFailure() << message;
}

TEST(Decimal, NearestDoubleOfEachText)
{
    // The expected values are C++ literals, which the compiler converts to
    // the nearest double: ties go to the even mantissa.
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0.0},
        {"-0", -0.0},
        {"-", -0.0},
        {"+", 0.0},
        {".", 0.0},
        {"-.", -0.0},
        {"0000000000000000000000000000000", 0.0},
        {"720", 720.0},
        {"+720.5", 720.5},
        {"-0.555", -0.555},
        {"0.1", 0.1},
        {"0.2", 0.2},
        {"0.3", 0.3},
        {"5.", 5.0},
        {".25", 0.25},
        {"123456789.123456789", 123456789.123456789},
        {"3.141592653589793238462643383", 3.141592653589793238462643383},
        {".000000000000000000000000000001", 1e-30},
        {"-.00000000000000000000000000001", -1e-29},
        {"0.000000000000000000000000000099", 9.9e-29},
        {"9999999999999999999999999999999", 9999999999999999999999999999999.0},
        {"1000000000000000000000000000000", 1e30},
        {"2147483647", 2147483647.0},
        {"4294967296.0000000001", 4294967296.0000000001},
        // 2^53 + 1 and 2^53 + 3 lie halfway between two doubles.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"9007199254740993.0000000000001", 9007199254740994.0},
        {"9007199254740992.9999999999999", 9007199254740992.0},
        // 2^52 + 1/2 and 2^52 + 3/2: halfway again.
        {"4503599627370496.5", 4503599627370496.0},
        {"4503599627370497.5", 4503599627370498.0},
        {"4503599627370496.500000000001", 4503599627370497.0},
        // Just below and above 1 + 2^-53, halfway between 1 and its successor.
        {"1.0000000000000001110223024625", 1.0000000000000001110223024625},
        {"1.0000000000000001110223024626", 1.0000000000000001110223024626},
        {"0.9999999999999999444888487687", 0.9999999999999999444888487687},
        // Long tails of nines and of zeros.
        {"0.99999999999999999999999999999", 1.0},
        {"1.00000000000000000000000000001", 1.0},
        {"179769313486231570000000000000", 179769313486231570000000000000.0},
        {"12345678901234567890123456789.", 12345678901234567890123456789.0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(same_double(c.text, value_to_real(c.text), c.value));
    }
}

TEST(Decimal, NoNumberGivesNaN)
{
    for (const char* text : {"1.2.3", "1e5", " 1", "+1", "0x10", "12a", "0000000000000000000000000000000000000001"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(decimal_to_double(text)));
    }
    // 38 digits are still a number.
    EXPECT_EQ(decimal_to_double("00000000000000000000000000000000000001"), 1.0);
}

#if defined(__cpp_lib_to_chars)

// The conversion the converter used before, through the C++ library.
double from_chars_value(const char* text)
{
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    double v = 0.0;
    auto result = std::from_chars(text, text + std::strlen(text), v, std::chars_format::fixed);
    if (result.ec != std::errc())
        v = 0.0;
    return negative ? -v : v;
}

// Adds two non-negative decimal texts that have the same number of
// fraction digits.
std::string add_decimal(std::string a, std::string b)
{
    while (a.size() < b.size())
        a.insert(a.begin(), '0');
    while (b.size() < a.size())
        b.insert(b.begin(), '0');
    int carry = 0;
    for (std::size_t i = a.size(); i-- > 0;) {
        if (a[i] == '.')
            continue;
        const int sum = (a[i] - '0') + (b[i] - '0') + carry;
        a[i] = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    return carry != 0 ? "1" + a : a;
}

// The exact decimal expansion of v with the given number of fraction digits
// (enough for it to be exact).
std::string exact_text(double v, int fraction_digits)
{
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", fraction_digits, v);
    return text;
}

// Texts as the token reader makes them: a sign or none, then digits with
// at most one '.', 31 characters at the most.  Random digits, with runs of
// zeros and nines where rounding is decided late, and the texts exactly
// halfway between two neighbouring doubles, with their neighbours.
std::vector<std::string> value_texts()
{
    std::vector<std::string> texts = {"", ".", "0", "0.", ".0", "00.00", "1", "1.", ".1", "9", "99.", ".99"};
    std::mt19937_64 random(20240612);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
    const char* signs[] = {"", "+", "-"};

    for (int i = 0; i < 600000; ++i) {
        std::string text = signs[below(3)];
        const bool point = below(4) != 0;
        const int room = PCL_VALUE_MAX - static_cast<int>(text.size()) - (point ? 1 : 0);
        const int digits = below(room + 1);
        const int point_at = below(digits + 1);
        const int style = below(4); // random digits, or runs of 0 and 9
        for (int d = 0; d < digits; ++d) {
            if (point && d == point_at)
                text += '.';
            char c = static_cast<char>('0' + below(10));
            if (style == 1 && below(4) != 0)
                c = '0';
            else if (style == 2 && below(4) != 0)
                c = '9';
            text += c;
        }
        if (point && point_at == digits)
            text += '.';
        texts.push_back(text);
    }

    for (int i = 0; i < 100000; ++i) {
        // A double with a binary exponent e whose halfway points have at
        // most 31 characters: fraction digits below 2^34, whole numbers up
        // to 2^102.
        const int e = 34 + below(102 - 34 + 1);
        const double mantissa = 1.0 + static_cast<double>(random() >> 12) * 0x1p-52;
        const double v = std::ldexp(mantissa, e);
        const int fraction = std::max(0, 53 - e);
        const std::string half = add_decimal(exact_text(v, fraction), exact_text(std::ldexp(1.0, e - 53), fraction));
        for (int step : {0, -1, 1}) {
            std::string text = half;
            char& last = text.back();
            if (last + step < '0' || last + step > '9')
                continue;
            last = static_cast<char>(last + step);
            if (text.size() <= PCL_VALUE_MAX)
                texts.push_back(text);
            if (text.size() < PCL_VALUE_MAX)
                texts.push_back("-" + text);
        }
    }
    return texts;
}

TEST(Decimal, SameAsFromChars)
{
    const std::vector<std::string> texts = value_texts();
    int differ = 0;
    for (const std::string& text : texts) {
        ASSERT_LE(text.size(), static_cast<std::size_t>(PCL_VALUE_MAX));
        const auto result = same_double(text, value_to_real(text.c_str()), from_chars_value(text.c_str()));
        if (!result) {
            ADD_FAILURE() << result.message();
            if (++differ == 20)
                break;
        }
    }
}

#else

TEST(Decimal, SameAsFromChars)
{
    GTEST_SKIP() << "this C++ library has no floating-point std::from_chars to compare with; "
                    "the builds with libstdc++ run this comparison";
}

#endif

} // namespace
} // namespace dotweave
