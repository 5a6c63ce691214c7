// The console helpers every host shares; console_posix.cpp and
// console_win32.cpp hold the host's own side (the console itself and the
// clock).
#include "console.hpp"

#include <algorithm>

namespace inlayer {

Figure::Figure(std::int64_t value, int width) : text_{}, start_(sizeof text_)
{
    // Digits from the right, as magnitudes: the most negative value has no
    // positive counterpart.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        text_[--start_] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        text_[--start_] = '-';
    const std::size_t columns = static_cast<std::size_t>(std::clamp(width, 0, 40));
    while (sizeof text_ - start_ < columns)
        text_[--start_] = ' ';
}

void Timer_Start(Stopwatch& watch) { watch.start_time = time_of_day_hundredths(); }

std::int32_t Timer_Elapsed(const Stopwatch& watch)
{
    return elapsed_hundredths(watch.start_time, time_of_day_hundredths());
}

std::int32_t elapsed_hundredths(std::int32_t start, std::int32_t now)
{
    // Both readings are times of day; a negative difference means the clock
    // passed midnight, and the run took a day less than that.  Readings
    // outside one day (never made by the clock) are folded into it, so that
    // no input can overflow.
    std::int64_t elapsed = (static_cast<std::int64_t>(now) - start) % HUNDREDTHS_PER_DAY;
    if (elapsed < 0)
        elapsed += HUNDREDTHS_PER_DAY;
    return static_cast<std::int32_t>(elapsed);
}

std::int32_t Min_Lint(std::int32_t a, std::int32_t b) { return a < b ? a : b; }
std::int32_t Max_Lint(std::int32_t a, std::int32_t b) { return a > b ? a : b; }

std::string Sub_Str(std::string_view s, std::int16_t a, std::int16_t b)
{
    const long first = std::max<long>(a, 1);
    const long last = std::min<long>(b, static_cast<long>(s.size()));
    if (first > last)
        return {};
    return std::string(s.substr(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last - first + 1)));
}

} // namespace inlayer
