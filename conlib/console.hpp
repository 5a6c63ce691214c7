// Console, stopwatch and small helpers of the relativizer.
//
// All console text goes through one Console: standard output and standard
// input in the program, memory streams in the tests.  Texts are UTF-8.
//
// console.cpp holds what every host shares; console_posix.cpp and
// console_win32.cpp the console itself and the clock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace inlayer {

struct Console {
    std::FILE* out = stdout;
    std::FILE* in = stdin; // only read by the wait for a key press
};

// Writes text without a line break.  UTF-8 goes out as it is, except to a
// Windows console, which is handed the text as UTF-16 (so that it shows
// right whatever the console's code page), every line break as CR LF.
void put_text(Console& con, std::string_view text);

// Writes the pieces one after the other and a line break.  Nothing is
// allocated on the way, so that a message also comes out when memory has
// run out.
template <typename... More>
void put_line(Console& con, std::string_view text = {}, const More&... more)
{
    put_text(con, text);
    (put_text(con, std::string_view(more)), ...);
    put_text(con, "\n");
}

// A number as text, right-aligned with blanks in `width` columns (at most
// 40) and never cut, held in the object itself: no allocation.
class Figure {
public:
    Figure(std::int64_t value, int width);
    operator std::string_view() const { return {text_ + start_, sizeof text_ - start_}; }

private:
    char text_[48];
    std::size_t start_;
};

// Clears the screen and homes the cursor, but only when the output is a
// terminal or a Windows console: escape codes in a redirected file would
// only be noise.
void Clr_Scr(Console& con);

// Waits for one key press and discards it.  On a terminal or a Windows
// console the key is read raw and without echo; otherwise one byte is read
// (end of input also ends the wait, so a run without input never hangs).
void wait_key(Console& con);

// Time of day in hundredths of a second since local midnight,
// ((hour * 3600 + minute * 60 + second) * 100 + hundredths); at most 8639999.
std::int32_t time_of_day_hundredths();

inline constexpr std::int32_t HUNDREDTHS_PER_DAY = 8640000;

struct Stopwatch {
    std::int32_t start_time = 0;
};

void Timer_Start(Stopwatch& watch);

// Hundredths of a second since Timer_Start (since midnight without one).
std::int32_t Timer_Elapsed(const Stopwatch& watch);

// now - start, with a day added when the clock passed midnight in between,
// so that the result is never negative.
std::int32_t elapsed_hundredths(std::int32_t start, std::int32_t now);

std::int32_t Min_Lint(std::int32_t a, std::int32_t b);
std::int32_t Max_Lint(std::int32_t a, std::int32_t b);

// Bytes a..b of s (1-based, both included); empty when a lies behind the end
// of s or b < a, shorter when s ends before b.  A start below 1 counts as 1.
std::string Sub_Str(std::string_view s, std::int16_t a, std::int16_t b);

} // namespace inlayer
