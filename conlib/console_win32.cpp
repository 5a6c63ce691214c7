// The console and the clock on Windows.
//
// A console window shows text in its output code page, which is seldom
// UTF-8 (850 or 437 in a German cmd): so text for a console goes to it as
// UTF-16 through WriteConsoleW, which shows every character whatever the
// code page, and leaves the console's settings alone.  Redirected output
// gets the UTF-8 bytes through the C stream, whose text mode ends lines with
// CR LF, as DOS programs did.
#include "console.hpp"

#include <algorithm>
#include <io.h>

#include <windows.h>

namespace inlayer {

namespace {

// The console behind a stream; null when the stream is anything else (a
// file, a pipe, a memory stream of the tests).
HANDLE console_of(std::FILE* stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

bool write_wide(HANDLE console, const wchar_t* text, DWORD units)
{
    while (units > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, text, units, &written, nullptr) || written == 0)
            return false;
        text += written;
        units -= written;
    }
    return true;
}

// Writes the UTF-8 text to the console as UTF-16, a piece at a time
// through a buffer on the stack (nothing is allocated: the report of
// memory run out comes this way too), each line break as CR LF.  A piece
// never ends inside a character's bytes.
bool write_console(HANDLE console, std::string_view text)
{
    constexpr std::size_t PIECE = 256;
    wchar_t wide[PIECE];
    while (!text.empty()) {
        if (text.front() == '\n') {
            if (!write_wide(console, L"\r\n", 2))
                return false;
            text.remove_prefix(1);
            continue;
        }
        std::size_t n = std::min(text.find('\n'), std::min(text.size(), PIECE));
        // Back to the first byte of a character (continuation bytes are
        // 10xxxxxx), unless the piece is all continuation bytes.
        if (n < text.size() && text[n] != '\n') {
            std::size_t cut = n;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            if (cut > 0)
                n = cut;
        }
        const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(n), wide, PIECE);
        if (units <= 0 || !write_wide(console, wide, static_cast<DWORD>(units)))
            return false;
        text.remove_prefix(n);
    }
    return true;
}

bool is_modifier(WORD key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN: return true;
    default: return false;
    }
}

} // namespace

void put_text(Console& con, std::string_view text)
{
    if (HANDLE console = console_of(con.out)) {
        // What the stream holds goes first.
        std::fflush(con.out);
        if (write_console(console, text))
            return;
        // A console that takes no UTF-16 gets the bytes; a failure there
        // sets the stream's error indicator, which main checks.
    }
    std::fwrite(text.data(), 1, text.size(), con.out);
}

void Clr_Scr(Console& con)
{
    HANDLE console = console_of(con.out);
    if (console == nullptr)
        return;
    std::fflush(con.out);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(console, &info))
        return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    const COORD home{0, 0};
    DWORD done = 0;
    FillConsoleOutputCharacterW(console, L' ', cells, home, &done);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, home, &done);
    SetConsoleCursorPosition(console, home);
}

void wait_key(Console& con)
{
    std::fflush(con.out);
    HANDLE console = console_of(con.in);
    if (console == nullptr) {
        std::fgetc(con.in);
        return;
    }
    // Console input comes as events, without echo: wait for a key going
    // down (Shift and the like alone do not count, as with DOS).
    for (;;) {
        INPUT_RECORD event{};
        DWORD got = 0;
        if (!ReadConsoleInputW(console, &event, 1, &got) || got == 0)
            return;
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
            !is_modifier(event.Event.KeyEvent.wVirtualKeyCode))
            return;
    }
}

std::int32_t time_of_day_hundredths()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return ((now.wHour * 3600 + now.wMinute * 60 + now.wSecond) * 100) + now.wMilliseconds / 10;
}

} // namespace inlayer
