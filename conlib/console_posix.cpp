// The console and the clock on POSIX: the console is a terminal or
// anything standard output is redirected to; UTF-8 goes out as it is.
#include "console.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <termios.h>
#include <unistd.h>

namespace inlayer {

void put_text(Console& con, std::string_view text) { std::fwrite(text.data(), 1, text.size(), con.out); }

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

} // namespace inlayer
