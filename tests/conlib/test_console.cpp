/*
 * Tests the console helpers: integer minimum and maximum, 1-based substrings, line output with
 * right-aligned figures, the time-of-day stopwatch, screen clearing and waiting for a key. Plain
 * output goes to a Capture. Terminal behaviour is checked on a real device: a pseudo-terminal on
 * POSIX, or on Windows the process's own console, where each test skips if there is none. Both
 * platforms give ClrScr.ClearsATerminal and WaitKey.ReadsOneKeyRawAndWithoutEchoOnATerminal a
 * body, but the Windows bodies only skip.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdlib.h>
#include <thread>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "../common/scratch.hpp"
#include "capture.hpp"
#include "console.hpp"

using namespace inlayer;

TEST(Console, MinMaxCompareSigned)
{
    EXPECT_EQ(Min_Lint(2500, -20), -20);
    EXPECT_EQ(Max_Lint(0, -249), 0);
    EXPECT_EQ(Min_Lint(-2147483647 - 1, 2147483647), -2147483647 - 1);
    EXPECT_EQ(Max_Lint(7, 7), 7);
}

TEST(Console, SubStrTakesFirstToLastPosition)
{
    const std::string s = "0123456789";
    // Both positions are 1-based and inclusive. A last position past the end is clipped, and a
    // first position below 1 counts as 1. A first position beyond the last, or beyond the string,
    // gives empty.
    EXPECT_EQ(Sub_Str(s, 4, 10), "3456789");
    EXPECT_EQ(Sub_Str(s, 11, 10), "");
    EXPECT_EQ(Sub_Str(s, 4, 30), "3456789");
    EXPECT_EQ(Sub_Str(s, 1, 1), "0");
    EXPECT_EQ(Sub_Str(s, 5, 4), "");
    EXPECT_EQ(Sub_Str(s, -3, 2), "01");
    EXPECT_EQ(Sub_Str("", 1, 5), "");
    EXPECT_EQ(Sub_Str(s, 32767, -32768), "");
}

TEST(Console, PutLineWritesItsPiecesAndFiguresInPlace)
{
    Capture cap;
    put_line(cap.con);
    put_line(cap.con, "a");
    const std::string name = "plot.pcl";
    // A figure is padded on the left to its width. A wider value, such as 123456 in width 3, comes
    // out whole, and width 0 gives just the digits.
    put_line(cap.con, "Datei ", name, ": ", Figure(14205, 8), "|", Figure(-20, 4), "|", Figure(123456, 3), "|",
             Figure(0, 0));
    // Both ends of the 64-bit range must be printed without overflow.
    put_line(cap.con, Figure(INT64_MIN, 0), " ", Figure(INT64_MAX, 40));
    EXPECT_EQ(cap.text(), "\na\nDatei plot.pcl:    14205| -20|123456|0\n"
                          "-9223372036854775808                      9223372036854775807\n");
}

TEST(Timer, ElapsedNeverGoesNegativeOverMidnight)
{
    // The result is end minus start, plus one day when the clock passed midnight. Example: from
    // 8639990 to 5 is 10 hundredths to midnight and 5 after, 15 in all.
    EXPECT_EQ(elapsed_hundredths(100, 350), 250);
    EXPECT_EQ(elapsed_hundredths(8639990, 5), 15);       // 23:59:59.90 to 00:00:00.05
    EXPECT_EQ(elapsed_hundredths(0, 8639999), 8639999);
    EXPECT_EQ(elapsed_hundredths(5, 5), 0);
    // Even inputs outside one day must not give a negative span.
    EXPECT_GE(elapsed_hundredths(-2147483647 - 1, 2147483647), 0);
}

TEST(Timer, MeasuresFromStartAndFromMidnightWithoutStart)
{
    const std::int32_t now = time_of_day_hundredths();
    EXPECT_GE(now, 0);
    EXPECT_LE(now, 8639999);

    Stopwatch fresh;
    const std::int32_t since_midnight = Timer_Elapsed(fresh);
    // An unstarted stopwatch counts from midnight, so it should be close to now. The modulo keeps
    // a midnight between the two reads from failing. Example: now 8639990 and a wrapped 5 differ
    // by 8639985, which leaves 185 modulo 8639800, within the 200 allowed.
    EXPECT_LE(std::abs(since_midnight - now) % (HUNDREDTHS_PER_DAY - 200), 200);

    Stopwatch watch;
    Timer_Start(watch);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::int32_t elapsed = Timer_Elapsed(watch);
    // 30 ms is 3 hundredths, so at least 2 allows for rounding. 500 bounds a slow machine.
    EXPECT_GE(elapsed, 2);
    EXPECT_LT(elapsed, 500);
}

TEST(ClrScr, WritesNothingToARedirectedStream)
{
    Capture cap;
    Clr_Scr(cap.con);
    EXPECT_EQ(cap.text(), "") << "no escape codes in a redirected output";
}

namespace {

// A stream to read from that holds text: the read end of a pipe, or a file.
std::FILE* pipe_holding(const char* text)
{
    // Closing the write end after writing lets the reader see end of input once the text is read.
    // Any failure returns null, which the caller asserts against.
    int fds[2];
#if defined(_WIN32)
    if (_pipe(fds, 64, _O_BINARY) != 0)
        return nullptr;
    const bool written = _write(fds[1], text, static_cast<unsigned>(std::strlen(text))) ==
                         static_cast<int>(std::strlen(text));
    _close(fds[1]);
    return written ? _fdopen(fds[0], "rb") : nullptr;
#else
    if (pipe(fds) != 0)
        return nullptr;
    const bool written = write(fds[1], text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
    close(fds[1]);
    return written ? fdopen(fds[0], "r") : nullptr;
#endif
}

std::FILE* file_holding(const char* text)
{
    std::FILE* file = scratch::stream();
    if (file != nullptr) {
        std::fputs(text, file);
        // Rewinds so the reader starts at the written text.
        std::rewind(file);
    }
    return file;
}

} // namespace

TEST(WaitKey, ReadsOneByteFromAPipeOrFile)
{
    // A real pipe (a descriptor that is no terminal) and a plain file.
    for (std::FILE* in : {pipe_holding("xy"), file_holding("xy")}) {
        ASSERT_NE(in, nullptr);
        Console con;
        con.in = in;
        Capture cap;
        con.out = cap.con.out;
        // wait_key takes only the x, so the test's own fgetc must see the y.
        wait_key(con);
        EXPECT_EQ(std::fgetc(con.in), 'y');
        wait_key(con); // at the end of the input it returns at once
        EXPECT_NE(std::feof(con.in), 0);
        // Waiting writes no prompt of its own.
        EXPECT_EQ(cap.text(), "");
        std::fclose(con.in);
    }
}

#if defined(_WIN32)

// Terminals are POSIX's; the Windows console has tests of its own below.
TEST(ClrScr, ClearsATerminal)
{
    GTEST_SKIP() << "pseudo-terminals are POSIX's; on Windows the WindowsConsole tests clear a console";
}

TEST(WaitKey, ReadsOneKeyRawAndWithoutEchoOnATerminal)
{
    GTEST_SKIP() << "pseudo-terminals are POSIX's; on Windows the WindowsConsole tests wait for a key";
}

namespace {

// The console this process runs in, opened as its screen buffer and its
// input (CONOUT$, CONIN$), with a C stream on the screen buffer as the
// program has one on standard output.
class AttachedConsole {
public:
    AttachedConsole()
    {
        out_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
        in_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
        DWORD mode = 0;
        // If any step fails, the constructor returns with con as it was. ready() then reports no
        // console because con still holds stdout, stdin or null.
        if (out_ == INVALID_HANDLE_VALUE || in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(out_, &mode))
            return;
        // The streams own duplicates: closing them leaves these handles.
        HANDLE out_copy = nullptr;
        HANDLE in_copy = nullptr;
        HANDLE self = GetCurrentProcess();
        if (!DuplicateHandle(self, out_, self, &out_copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ||
            !DuplicateHandle(self, in_, self, &in_copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return;
        // Text mode on both streams, like a program's standard streams.
        con.out = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(out_copy), _O_WRONLY | _O_TEXT), "w");
        con.in = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(in_copy), _O_RDONLY | _O_TEXT), "r");
    }
    ~AttachedConsole()
    {
        // Only streams opened here are closed, never stdout or stdin. The original handles are
        // closed separately, since the streams own only the duplicates.
        if (con.out != nullptr && con.out != stdout)
            std::fclose(con.out);
        if (con.in != nullptr && con.in != stdin)
            std::fclose(con.in);
        if (out_ != INVALID_HANDLE_VALUE)
            CloseHandle(out_);
        if (in_ != INVALID_HANDLE_VALUE)
            CloseHandle(in_);
    }
    AttachedConsole(const AttachedConsole&) = delete;
    AttachedConsole& operator=(const AttachedConsole&) = delete;

    bool ready() const { return con.out != stdout && con.in != stdin && con.out != nullptr && con.in != nullptr; }

    // Row y of the screen, without its trailing blanks.
    std::wstring row(short y) const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(out_, &info);
        // Reads a full row's width and keeps only the characters read. For a blank row,
        // find_last_not_of gives npos, npos + 1 wraps to 0, and the row becomes empty.
        std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(text.size()), COORD{0, y}, &got);
        text.resize(got);
        text.erase(text.find_last_not_of(L' ') + 1);
        return text;
    }
    COORD cursor() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(out_, &info);
        return info.dwCursorPosition;
    }
    short rows() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(out_, &info);
        return info.dwSize.Y;
    }
    // The keys pressed and not read yet (the console may queue other
    // events too, such as a change of the window's size).
    std::wstring pending_keys() const
    {
        INPUT_RECORD events[64];
        DWORD got = 0;
        // Peeking leaves the events queued, so wait_key can still take them. At most 64 are seen.
        PeekConsoleInputW(in_, events, 64, &got);
        std::wstring keys;
        for (DWORD i = 0; i < got; ++i)
            if (events[i].EventType == KEY_EVENT && events[i].Event.KeyEvent.bKeyDown)
                keys += events[i].Event.KeyEvent.uChar.UnicodeChar;
        return keys;
    }
    void forget_input() const { FlushConsoleInputBuffer(in_); }
    // Queues a key-down event only, with no key-up. The Shift press uses character 0.
    void press(WORD key, wchar_t character) const
    {
        INPUT_RECORD event{};
        event.EventType = KEY_EVENT;
        event.Event.KeyEvent.bKeyDown = TRUE;
        event.Event.KeyEvent.wRepeatCount = 1;
        event.Event.KeyEvent.wVirtualKeyCode = key;
        event.Event.KeyEvent.uChar.UnicodeChar = character;
        DWORD written = 0;
        WriteConsoleInputW(in_, &event, 1, &written);
    }

    Console con;

private:
    HANDLE out_ = INVALID_HANDLE_VALUE;
    HANDLE in_ = INVALID_HANDLE_VALUE;
};

#define SKIP_WITHOUT_CONSOLE(console)                                                                          \
    if (!(console).ready())                                                                                   \
    GTEST_SKIP() << "this process has no console (ctest runs it with its output in a pipe, and wine opens no " \
                    "new console without a display): tests/e2e/test_windows.py runs these tests again on a "  \
                    "pseudo-terminal, which wine makes a console"

} // namespace

TEST(WindowsConsole, ShowsTheUtf8TextAsItsCharacters)
{
    AttachedConsole console;
    SKIP_WITHOUT_CONSOLE(console);
    Clr_Scr(console.con);
    put_line(console.con, "Konvertierung einer HP-Laser-Jet PCL-Datei zur Übernahme in Textsysteme");
    put_line(console.con, "Datei ", std::string("C:\\Pläne\\plot 1.pcl"), " ", Figure(-20, 5));
    // The cursor column must count characters, not bytes: "Größe" is 5 characters but 7 bytes in
    // UTF-8.
    put_text(console.con, "Größe");
    EXPECT_EQ(console.row(0), L"Konvertierung einer HP-Laser-Jet PCL-Datei zur \u00dcbernahme in Textsysteme");
    EXPECT_EQ(console.row(1), L"Datei C:\\Pl\u00e4ne\\plot 1.pcl   -20");
    EXPECT_EQ(console.row(2), L"Gr\u00f6\u00dfe");
    const COORD at = console.cursor();
    EXPECT_EQ(at.X, 5) << "the line breaks went to the start of the next line";
    EXPECT_EQ(at.Y, 2);
}

TEST(WindowsConsole, LongTextComesOutWholeCharacters)
{
    // Longer than the pieces the text is handed over in, with two-byte and
    // three-byte characters across every boundary of a piece.
    AttachedConsole console;
    SKIP_WITHOUT_CONSOLE(console);
    Clr_Scr(console.con);
    std::string text;
    std::wstring expected;
    for (int i = 0; i < 70; ++i) {
        // The text is a mix of 24 three-byte and 46 two-byte characters, 164 bytes per line.
        text += i % 3 == 0 ? "\xe2\x82\xac" : "\xc3\xa4"; // the euro sign, a-umlaut
        expected += i % 3 == 0 ? L'\u20ac' : L'\u00e4';
    }
    for (int i = 0; i < 3; ++i) {
        put_line(console.con, text);
        // The a starts the next row, so row 0 has none and rows 1 and 2 begin with it.
        put_text(console.con, "a");
    }
    put_line(console.con);
    for (short y = 0; y < 3; ++y)
        EXPECT_EQ(console.row(y), (y == 0 ? L"" : L"a") + expected) << "row " << y;
}

TEST(WindowsConsole, ClearsTheScreenAndHomesTheCursor)
{
    AttachedConsole console;
    SKIP_WITHOUT_CONSOLE(console);
    for (int i = 0; i < 5; ++i)
        put_line(console.con, "Zeile");
    Clr_Scr(console.con);
    EXPECT_EQ(console.cursor().X, 0);
    EXPECT_EQ(console.cursor().Y, 0);
    // ASSERT stops at the first row that still holds text.
    for (short y = 0; y < console.rows(); ++y)
        ASSERT_EQ(console.row(y), L"") << "row " << y;
}

TEST(WindowsConsole, WaitsForAKeyNotForShiftAndEchoesNothing)
{
    AttachedConsole console;
    SKIP_WITHOUT_CONSOLE(console);
    Clr_Scr(console.con);
    console.forget_input();
    console.press(VK_SHIFT, 0);
    console.press('K', L'k');
    console.press('L', L'l');
    wait_key(console.con);
    // Shift brings no character and must not end the wait, so the wait ends on the k.
    EXPECT_EQ(console.pending_keys(), L"l") << "Shift and the k were taken, the l is left";
    wait_key(console.con);
    EXPECT_EQ(console.pending_keys(), L"") << "the l was taken";
    EXPECT_EQ(console.row(0), L"") << "no echo";
    EXPECT_EQ(console.cursor().X, 0);
}

#else

namespace {

// A pseudo-terminal: the slave side is what the program sees as its
// terminal, the master side is the user.
struct Pty {
    Pty()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal. Any failure leaves file null, which the tests assert against.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        if (slave >= 0)
            file = fdopen(slave, "r+");
    }
    ~Pty()
    {
        if (file != nullptr)
            std::fclose(file);
        if (master >= 0)
            close(master);
    }
    std::string drain() const
    {
        std::string got;
        pollfd p{master, POLLIN, 0};
        char buf[256];
        // Collects output until 50 ms pass with nothing more to read.
        while (poll(&p, 1, 50) > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    int master = -1;
    int slave = -1;
    std::FILE* file = nullptr;
};

} // namespace

TEST(ClrScr, ClearsATerminal)
{
    Pty pty;
    ASSERT_NE(pty.file, nullptr) << "no pseudo-terminal on this host";
    Console con;
    con.out = pty.file;
    Clr_Scr(con);
    // The escape sequence must be all that reaches the terminal.
    EXPECT_EQ(pty.drain(), "\x1b[H\x1b[2J");
}

TEST(WaitKey, ReadsOneKeyRawAndWithoutEchoOnATerminal)
{
    Pty pty;
    ASSERT_NE(pty.file, nullptr);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    // Echo must be on before the wait, or its being off during the wait would prove nothing.
    ASSERT_NE(before.c_lflag & ECHO, 0u);

    Console con;
    con.in = pty.file;
    con.out = pty.file;
    std::thread waiter([&con] { wait_key(con); });
    // The terminal echoes a key when it arrives: send it only once the wait
    // has switched echo off.
    termios during{};
    // Polls for up to about one second (500 tries of 2 ms) for the waiting thread to change the
    // terminal settings.
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
        if ((during.c_lflag & ECHO) == 0)
            break;
        usleep(2000);
    }
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON), 0u) << "raw and silent while waiting";
    ASSERT_EQ(write(pty.master, "k", 1), 1); // no line end: canonical mode would block
    waiter.join();
    EXPECT_EQ(pty.drain(), "") << "the key must not be echoed";

    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    // Only the local flags are compared, and they must match what they were before the wait.
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "terminal settings restored";
}

#endif
