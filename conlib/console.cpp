#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <termios.h>
#include <unistd.h>

namespace inlayer {

void put_text(Console& con, std::string_view text) { std::fwrite(text.data(), 1, text.size(), con.out); }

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

void Clr_Scr(Console& con)
{
    if (!isatty(fileno(con.out)))
        return;
    std::fputs("\x1b[H\x1b[2J", con.out);
    std::fflush(con.out);
}

void wait_key(Console& con)
{
    std::fflush(con.out);
    const int fd = fileno(con.in);
    termios saved{};
    if (fd >= 0 && isatty(fd) && tcgetattr(fd, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &raw) == 0) {
            unsigned char key = 0;
            while (read(fd, &key, 1) < 0 && errno == EINTR) {
            }
            tcsetattr(fd, TCSANOW, &saved);
            return;
        }
    }
    std::fgetc(con.in);
}

std::int32_t time_of_day_hundredths()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    // A leap second (tm_sec 60) must not push the value past one day.
    const std::int32_t second = std::min(local.tm_sec, 59);
    const std::int32_t hundredths = static_cast<std::int32_t>(now.tv_nsec / 10000000);
    return ((local.tm_hour * 3600 + local.tm_min * 60 + second) * 100) + hundredths;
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
