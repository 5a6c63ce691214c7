#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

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
    put_line(cap.con, "Datei ", name, ": ", Figure(14205, 8), "|", Figure(-20, 4), "|", Figure(123456, 3), "|",
             Figure(0, 0));
    put_line(cap.con, Figure(INT64_MIN, 0), " ", Figure(INT64_MAX, 40));
    EXPECT_EQ(cap.text(), "\na\nDatei plot.pcl:    14205| -20|123456|0\n"
                          "-9223372036854775808                      9223372036854775807\n");
}

TEST(Timer, ElapsedNeverGoesNegativeOverMidnight)
{
    EXPECT_EQ(elapsed_hundredths(100, 350), 250);
    EXPECT_EQ(elapsed_hundredths(8639990, 5), 15);       // 23:59:59.90 to 00:00:00.05
    EXPECT_EQ(elapsed_hundredths(0, 8639999), 8639999);
    EXPECT_EQ(elapsed_hundredths(5, 5), 0);
    EXPECT_GE(elapsed_hundredths(-2147483647 - 1, 2147483647), 0);
}

TEST(Timer, MeasuresFromStartAndFromMidnightWithoutStart)
{
    const std::int32_t now = time_of_day_hundredths();
    EXPECT_GE(now, 0);
    EXPECT_LE(now, 8639999);

    Stopwatch fresh;
    const std::int32_t since_midnight = Timer_Elapsed(fresh);
    EXPECT_LE(std::abs(since_midnight - now) % (HUNDREDTHS_PER_DAY - 200), 200);

    Stopwatch watch;
    Timer_Start(watch);
    usleep(30000);
    const std::int32_t elapsed = Timer_Elapsed(watch);
    EXPECT_GE(elapsed, 2);
    EXPECT_LT(elapsed, 500);
}

namespace {

// A pseudo-terminal: the slave side is what the program sees as its
// terminal, the master side is the user.
struct Pty {
    Pty()
    {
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

TEST(ClrScr, ClearsOnlyATerminal)
{
    Capture cap;
    Clr_Scr(cap.con);
    EXPECT_EQ(cap.text(), "") << "no escape codes in a redirected output";

    Pty pty;
    ASSERT_NE(pty.file, nullptr) << "no pseudo-terminal on this host";
    Console con;
    con.out = pty.file;
    Clr_Scr(con);
    EXPECT_EQ(pty.drain(), "\x1b[H\x1b[2J");
}

TEST(WaitKey, ReadsOneByteFromAPipeOrFile)
{
    // A real pipe (a descriptor that is no terminal) and a stream without
    // any descriptor.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "xy", 2), 2);
    close(fds[1]);
    char input[] = "xy";
    for (std::FILE* in : {fdopen(fds[0], "r"), fmemopen(input, 2, "r")}) {
        ASSERT_NE(in, nullptr);
        Console con;
        con.in = in;
        Capture cap;
        con.out = cap.con.out;
        wait_key(con);
        EXPECT_EQ(std::fgetc(con.in), 'y');
        wait_key(con); // at the end of the input it returns at once
        EXPECT_NE(std::feof(con.in), 0);
        EXPECT_EQ(cap.text(), "");
        std::fclose(con.in);
    }
}

TEST(WaitKey, ReadsOneKeyRawAndWithoutEchoOnATerminal)
{
    Pty pty;
    ASSERT_NE(pty.file, nullptr);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);

    Console con;
    con.in = pty.file;
    con.out = pty.file;
    std::thread waiter([&con] { wait_key(con); });
    // The terminal echoes a key when it arrives: send it only once the wait
    // has switched echo off.
    termios during{};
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
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "terminal settings restored";
}
