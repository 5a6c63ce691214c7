/*
 * Exercises a buffered file library that reports DOS-style statuses. FILE_ASSIGN ties a record to
 * a name and to a control block with one buffer, and FILE_OPEN opens it as IN, OUT or INOUT. The
 * GET and PUT calls then work through that buffer until FILE_POS, a full buffer or FILE_CLOSE
 * writes it back. host::io_counts counts the reads, writes and seeks the library makes, so the
 * buffering tests can check how often the host is used. host::dos_status turns host errors into
 * DOS numbers, while MemoryProbeGuard and LockWaitGuard swap in a memory figure and a lock wait
 * for one scope; several tests split by platform where Windows attributes and sharing differ from
 * POSIX permissions and unlinking.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <random>
#include <thread>

#include <sys/stat.h>
#include <utime.h>
#if defined(_WIN32)
#include "windows_files.hpp"
#else
#include <unistd.h>
#endif

#include "file_lib_detail.hpp"
#include "host.hpp"
#include "memory_probe_guard.hpp"
#include "temp_dir.hpp"

using namespace inlayer;

namespace {

// Byte i is 'A' + i % 26, so a stretch read from any offset can be compared with a substr of the
// same pattern; pattern(30) ends in "ABCD".
std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('A' + i % 26);
    return s;
}

// Assigns and opens; fails the test on any status.
void open_file(FILE_REC& rec, const std::string& path, std::string_view mode, std::int32_t size = 60000)
{
    // Preset to 99, so a call that left the status untouched fails the assertion instead of
    // passing on an earlier 0.
    FILE_STATUS st = 99;
    FILE_ASSIGN(rec, path, size, st);
    ASSERT_EQ(st, 0);
    FILE_OPEN(rec, mode, st);
    ASSERT_EQ(st, 0);
}

// Closes; the close must succeed.
void close_file(FILE_REC& rec)
{
    FILE_STATUS st = 99;
    FILE_CLOSE(rec, st);
    EXPECT_EQ(st, 0);
}

host::IoCounts counts_since(const host::IoCounts& before)
{
    // The counters add up over the whole process, so each test takes the difference from a
    // snapshot made just before the part it measures.
    const host::IoCounts now = host::io_counts();
    return {now.reads - before.reads, now.writes - before.writes, now.seeks - before.seeks};
}

#if defined(_WIN32)
// The null device, which takes every write.
const std::string NULL_DEVICE = "NUL";

using windows_files::attributes;
using windows_files::HIDDEN;
using windows_files::READ_ONLY;
using windows_files::set_attributes;
#else
const std::string NULL_DEVICE = "/dev/null";

// Masks off the file type and keeps the permission, setuid, setgid and sticky bits; st starts
// zeroed, so a failed stat gives 0.
mode_t mode_of(const std::string& path)
{
    struct stat st{};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}
#endif

} // namespace

TEST(FileRec, AFreshRecordIsNeverAssigned)
{
    FILE_REC rec;
    // A default record must not carry RUN_STAMP, the mark of records assigned in this run, and the
    // stamp lies within 0 to 8639999.
    EXPECT_NE(rec.stamp, RUN_STAMP);
    EXPECT_GE(RUN_STAMP, 0);
    EXPECT_LE(RUN_STAMP, 8639999);

    FILE_STATUS st = 0;
    // Every call on an unassigned record sets FS_NOT_ASSIGNED and returns 0 or an empty string,
    // and ctl stays null throughout.
    FILE_OPEN(rec, "IN", st);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    FILE_CLOSE(rec, st);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    FILE_POS(rec, 0, st);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    EXPECT_EQ(GET_FILE_SIZE(rec, st), 0);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 0);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    PUT_FILE_BYTE(rec, 1, st);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    EXPECT_EQ(GET_FILE_STRING(rec, 10, st), "");
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    PUT_FILE_STRING(rec, "abc", 3, st);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
    EXPECT_EQ(rec.ctl, nullptr) << "nothing touched";

    // A record that carries the stamp but no control block is not
    // assigned either (it cannot come from FILE_ASSIGN).
    rec.stamp = RUN_STAMP;
    GET_FILE_BYTE(rec, st);
    EXPECT_EQ(st, FS_NOT_ASSIGNED);
}

TEST(FileAssign, BufferSizeRules)
{
    TempDir dir;
    const std::string path = dir.write("a", "x");
    FILE_STATUS st = 0;
    // Buffer sizes of zero or below are refused on a first assignment, and the record stays
    // unstamped.
    for (const std::int32_t bad : {0, -1, INT32_MIN}) {
        FILE_REC rec;
        FILE_ASSIGN(rec, path, bad, st);
        EXPECT_EQ(st, FS_BAD_BUFFER_SIZE);
        EXPECT_NE(rec.stamp, RUN_STAMP);
    }
    FILE_REC rec;
    // 70000 is capped to 60000; existed is 1 because the file was written beforehand, and attr
    // shows neither read-only nor directory.
    FILE_ASSIGN(rec, path, 70000, st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rec.ctl->buf_size, 60000);
    EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    EXPECT_EQ(rec.ctl->existed, 1);
    EXPECT_EQ(rec.ctl->attr & (host::ATTR_READ_ONLY | host::ATTR_DIRECTORY), 0) << "a plain file";

    // A second assignment keeps the buffer, whatever is asked for.
    FILE_ASSIGN(rec, dir.file("missing"), 10, st);
    // Reassigning keeps the control block and its 60000-byte buffer. The asked-for 10 is ignored,
    // and -5, refused on a first assignment, gives status 0 here; existed follows the new name.
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rec.ctl->buf_size, 60000);
    EXPECT_EQ(rec.ctl->existed, 0);
    FILE_ASSIGN(rec, path, -5, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rec.ctl->buf_size, 60000);
}

namespace {
// Probes for the free-block figure: 16 is too little for anything, sizeof(FILE_CTL) covers the
// control block with no byte left for a buffer, and 100 more leave room for a 100-byte buffer.
std::int64_t no_memory() { return 16; }
std::int64_t little_memory() { return static_cast<std::int64_t>(sizeof(FILE_CTL)) + 100; }
std::int64_t one_byte_short() { return static_cast<std::int64_t>(sizeof(FILE_CTL)); }
} // namespace

TEST(FileAssign, ShrinksTheBufferOrFailsWhenMemoryIsShort)
{
    TempDir dir;
    const std::string path = dir.write("a", pattern(1000));
    FILE_STATUS st = 0;
    {
        MemoryProbeGuard guard(no_memory);
        FILE_REC rec;
        FILE_ASSIGN(rec, path, 60000, st);
        EXPECT_EQ(st, FS_NO_MEMORY);
        EXPECT_NE(rec.stamp, RUN_STAMP);
    }
    {
        MemoryProbeGuard guard(one_byte_short);
        FILE_REC rec;
        FILE_ASSIGN(rec, path, 60000, st);
        EXPECT_EQ(st, FS_NO_MEMORY);
    }
    MemoryProbeGuard guard(little_memory);
    FILE_REC rec;
    FILE_ASSIGN(rec, path, 60000, st);
    ASSERT_EQ(st, 0);
    // The buffer shrinks to what the probe leaves after the control block: 100 of the 60000 asked
    // for.
    EXPECT_EQ(rec.ctl->buf_size, 100);
    // The small buffer still serves the whole file.
    FILE_OPEN(rec, "IN", st);
    ASSERT_EQ(st, 0);
    std::string all;
    // Four reads of up to 255 bytes, 255 + 255 + 255 + 235, cover the 1000 bytes through the
    // 100-byte buffer.
    for (int i = 0; i < 4; ++i)
        all += GET_FILE_STRING(rec, 255, st);
    EXPECT_EQ(all, pattern(1000));
}

TEST(HostProbe, ReportsARealFigure)
{
    // The real probe, with no guard in place.
    const std::int64_t avail = host::system_free_block();
    EXPECT_GT(avail, 1 << 20) << "a host with less than 1 MiB free cannot run the tests";
}

TEST(FileOpen, ModesAndStates)
{
    TempDir dir;
    const std::string path = dir.write("a", "hello");
    FILE_REC rec;
    FILE_STATUS st = 0;
    FILE_ASSIGN(rec, path, 100, st);
    // An unknown mode is refused with FS_BAD_MODE and the file stays closed, so FILE_POS and
    // FILE_CLOSE then give FS_WRONG_STATE.
    FILE_OPEN(rec, "APPEND", st);
    EXPECT_EQ(st, FS_BAD_MODE);
    EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    FILE_POS(rec, 0, st);
    EXPECT_EQ(st, FS_WRONG_STATE);
    FILE_CLOSE(rec, st);
    EXPECT_EQ(st, FS_WRONG_STATE);

    // Mode names match regardless of case.
    FILE_OPEN(rec, "inOut", st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(rec.ctl->mode, FileMode::INOUT);
    // buf_index at buf_size with buf_count 0 means the buffer holds nothing yet, so the first
    // access must load it.
    EXPECT_EQ(rec.ctl->buf_index, 100);
    EXPECT_EQ(rec.ctl->buf_count, 0);
    // Opening a record that is already open is a state error.
    FILE_OPEN(rec, "IN", st);
    EXPECT_EQ(st, FS_WRONG_STATE);
    EXPECT_EQ(GET_FILE_SIZE(rec, st), 5);
    close_file(rec);
    // INOUT with only reads leaves the file's bytes as they were.
    EXPECT_EQ(TempDir::read(path), "hello");

    // Reopened without a new FILE_ASSIGN.
    FILE_OPEN(rec, "in", st);
    ASSERT_EQ(st, 0);
    // IN refuses both kinds of write with FS_WRITE_ON_IN and still reads from the start.
    PUT_FILE_BYTE(rec, 'x', st);
    EXPECT_EQ(st, FS_WRITE_ON_IN);
    PUT_FILE_STRING(rec, "x", 1, st);
    EXPECT_EQ(st, FS_WRITE_ON_IN);
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 'h');
    close_file(rec);

    // OUT cuts the file to zero at opening. Reads give 0 or "" with FS_READ_ON_OUT, and the size
    // counts the ten bytes written, which are on disk after close.
    FILE_OPEN(rec, "out", st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(TempDir::read(path), "") << "mode OUT cuts the file";
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 0);
    EXPECT_EQ(st, FS_READ_ON_OUT);
    EXPECT_EQ(GET_FILE_STRING(rec, 3, st), "");
    EXPECT_EQ(st, FS_READ_ON_OUT);
    PUT_FILE_STRING(rec, "0123456789", 10, st);
    EXPECT_EQ(GET_FILE_SIZE(rec, st), 10);
    close_file(rec);
    EXPECT_EQ(TempDir::read(path), "0123456789");
}

TEST(FileOpen, OutCreatesAMissingFile)
{
    TempDir dir;
    const std::string path = dir.file("new");
    FILE_REC rec;
    open_file(rec, path, "OUT");
    // existed reads 1 once OUT has created the file.
    EXPECT_EQ(rec.ctl->existed, 1);
    FILE_STATUS st = 0;
    PUT_FILE_STRING(rec, "abc", 3, st);
    close_file(rec);
    EXPECT_EQ(TempDir::read(path), "abc");
}

TEST(FileOpen, HostErrorsBecomeDosNumbers)
{
    // An empty name: no file (POSIX), no path (Windows).
#if defined(_WIN32)
    const FILE_STATUS EMPTY_NAME = 3;
#else
    const FILE_STATUS EMPTY_NAME = 2;
#endif
    TempDir dir;
    struct Case {
        std::string path;
        const char* mode;
        FILE_STATUS want;
    };
    // Each name assigns with status 0; the failure comes only from FILE_OPEN and leaves the state
    // CLOSE. A missing directory gives 3, the scratch directory itself gives 5, and a plain file
    // used as a directory gives 3.
    const Case cases[] = {
        {dir.file("missing.pcl"), "INOUT", 2},
        {dir.file("missing.pcl"), "IN", 2},
        {dir.file("nodir/x.pcl"), "INOUT", 3},
        {dir.file("nodir/x.pcl"), "OUT", 3},
        {dir.file(""), "INOUT", 5},  // the directory itself
        {dir.file(""), "OUT", 5},
        {"", "INOUT", EMPTY_NAME},
        {dir.write("plain", "x") + "/sub", "INOUT", 3}, // a file used as a directory
    };
    for (const Case& c : cases) {
        FILE_REC rec;
        FILE_STATUS st = 0;
        FILE_ASSIGN(rec, c.path, 100, st);
        ASSERT_EQ(st, 0);
        FILE_OPEN(rec, c.mode, st);
        EXPECT_EQ(st, c.want) << c.path << " " << c.mode;
        EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    }
}

#if defined(_WIN32)

// The read-only attribute is Windows's own, as it was DOS's.
TEST(FileOpen, ReadOnlyFileIsNotOpenedForWriting)
{
    TempDir dir;
    const std::string path = dir.write("ro.pcl", "protected");
    // The attribute shows in ctl->attr after assignment. INOUT and OUT are refused with 5, and
    // both the file's bytes and its attribute stay as they were.
    ASSERT_TRUE(set_attributes(path, READ_ONLY));
    for (const char* mode : {"INOUT", "OUT"}) {
        FILE_REC rec;
        FILE_STATUS st = 0;
        FILE_ASSIGN(rec, path, 100, st);
        EXPECT_EQ(rec.ctl->attr & host::ATTR_READ_ONLY, host::ATTR_READ_ONLY);
        FILE_OPEN(rec, mode, st);
        EXPECT_EQ(st, 5) << mode;
        EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    }
    EXPECT_EQ(TempDir::read(path), "protected");
    EXPECT_EQ(attributes(path) & READ_ONLY, READ_ONLY);
}

TEST(FileOpen, ModeInLiftsReadOnlyAndCloseRestoresIt)
{
    TempDir dir;
    const std::string path = dir.write("ro.pcl", "protected");
    // HIDDEN sits beside READ_ONLY to show that only the read-only bit is lifted and that close
    // puts back exactly what was there.
    const std::uint32_t before = READ_ONLY | HIDDEN;
    ASSERT_TRUE(set_attributes(path, before));
    FILE_REC rec;
    open_file(rec, path, "IN");
    EXPECT_EQ(rec.ctl->ro_cleared, 1);
    EXPECT_EQ(attributes(path) & before, HIDDEN)
        << "read-only lifted, hidden kept";
    FILE_STATUS st = 0;
    EXPECT_EQ(GET_FILE_STRING(rec, 20, st), "protected");
    close_file(rec);
    EXPECT_EQ(rec.ctl->ro_cleared, 0);
    EXPECT_EQ(attributes(path) & before, before) << "every attribute as before";
}

#else

TEST(FileOpen, ReadOnlyFileIsNotOpenedForWritingEvenByRoot)
{
    TempDir dir;
    const std::string path = dir.write("ro.pcl", "protected");
    // On POSIX root may open a 0444 file for writing, so a refusal that also holds for root rests
    // on the read-only state the library saw at assignment, not only on the host's open.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    for (const char* mode : {"INOUT", "OUT"}) {
        FILE_REC rec;
        FILE_STATUS st = 0;
        FILE_ASSIGN(rec, path, 100, st);
        EXPECT_EQ(rec.ctl->attr & host::ATTR_READ_ONLY, host::ATTR_READ_ONLY);
        FILE_OPEN(rec, mode, st);
        EXPECT_EQ(st, 5) << mode;
        EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    }
    EXPECT_EQ(TempDir::read(path), "protected");
    EXPECT_EQ(mode_of(path), 0444u);
}

TEST(FileOpen, ModeInLiftsReadOnlyAndCloseRestoresIt)
{
    TempDir dir;
    const std::string path = dir.write("ro.pcl", "protected");
    // IN adds owner write to lift read-only, turning 0440 into 0640; close takes it away again and
    // clears ro_cleared.
    ASSERT_EQ(chmod(path.c_str(), 0440), 0);
    FILE_REC rec;
    open_file(rec, path, "IN");
    EXPECT_EQ(rec.ctl->ro_cleared, 1);
    EXPECT_EQ(mode_of(path), 0640u);
    FILE_STATUS st = 0;
    EXPECT_EQ(GET_FILE_STRING(rec, 20, st), "protected");
    close_file(rec);
    EXPECT_EQ(rec.ctl->ro_cleared, 0);
    EXPECT_EQ(mode_of(path), 0440u) << "every other permission bit as before";
}

#endif

TEST(FileOpen, ReadsTheFilesDateAndTime)
{
    TempDir dir;
    const std::string path = dir.write("dated", "x");
    std::tm when{};
    // tm_mon counts from 0, so 8 is September and the library's month reads 9. tm_isdst -1 lets
    // mktime settle daylight time, so the local clock fields come back unchanged.
    when.tm_year = 1990 - 1900;
    when.tm_mon = 8;
    when.tm_mday = 11;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 30;
    when.tm_isdst = -1;
    utimbuf times{std::mktime(&when), std::mktime(&when)};
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    FILE_REC rec;
    open_file(rec, path, "IN");
    const FILE_DATE& d = rec.ctl->date;
    EXPECT_EQ(d.year, 1990);
    EXPECT_EQ(d.month, 9);
    EXPECT_EQ(d.day, 11);
    EXPECT_EQ(d.hour, 13);
    EXPECT_EQ(d.minute, 45);
    EXPECT_EQ(d.second, 30);
}

TEST(FileOpen, RefusesAFileBeyondThirtyTwoBitPositions)
{
    TempDir dir;
    const std::string path = dir.file("huge");
    {
        std::ofstream(path, std::ios::binary);
    }
    // The build has 64-bit file offsets on every system, 32-bit ones too.
    static_assert(sizeof(off_t) >= 8);
    // 3 << 30 is 3221225472 bytes, past INT32_MAX (2147483647), so positions in this file do not
    // fit 32 bits. INOUT is refused with 107, and the file stays closed.
    std::filesystem::resize_file(path, std::uintmax_t{3} << 30); // sparse: costs no disk space
    FILE_REC rec;
    FILE_STATUS st = 0;
    FILE_ASSIGN(rec, path, 100, st);
    FILE_OPEN(rec, "INOUT", st);
    EXPECT_EQ(st, 107);
    EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
}

TEST(FileOpen, RefusesFifosDevicesAndPipesForReadingAtOnce)
{
    // A FIFO or pipe that nobody writes to: a library that tried to read it
    // would wait forever.
#if defined(_WIN32)
    const std::string pipe = "\\\\.\\pipe\\filelib-test-" + std::to_string(_getpid());
    const std::vector<std::string> paths{NULL_DEVICE, "\\\\.\\NUL", pipe};
#else
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // A FIFO, the null device and /dev/zero, none of them a regular file.
    const std::vector<std::string> paths{fifo, NULL_DEVICE, "/dev/zero"};
#endif
    for (const std::string& path : paths)
        for (const char* mode : {"IN", "INOUT"}) {
#if defined(_WIN32)
            // A named-pipe instance serves one client, so each open gets a fresh server.
            windows_files::Pipe server(pipe); // one client each
            ASSERT_TRUE(server.ready());
#endif
            FILE_REC rec;
            FILE_STATUS st = 0;
            FILE_ASSIGN(rec, path, 100, st);
            FILE_OPEN(rec, mode, st);
            // 15 comes back at once for both IN and INOUT, and no descriptor is left open (file is
            // -1).
            EXPECT_EQ(st, 15) << path << " " << mode;
            EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
            EXPECT_EQ(rec.ctl->file, -1);
        }
    // Mode OUT writes to a device as to a file.
    FILE_REC rec;
    // Ten bytes through an 8-byte buffer need a write before close as well as one at close; the
    // device takes both.
    open_file(rec, NULL_DEVICE, "OUT", 8);
    FILE_STATUS st = 0;
    PUT_FILE_STRING(rec, "0123456789", 10, st);
    EXPECT_EQ(st, 0);
    close_file(rec);
}

namespace {

// Shortens the wait for another open's lock for one scope.
class LockWaitGuard {
public:
    // set_lock_wait returns the wait it replaces, and the destructor puts that wait back.
    explicit LockWaitGuard(std::chrono::milliseconds wait) : previous_(host::set_lock_wait(wait)) {}
    ~LockWaitGuard() { host::set_lock_wait(previous_); }
    LockWaitGuard(const LockWaitGuard&) = delete;
    LockWaitGuard& operator=(const LockWaitGuard&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// Returns the assignment's status if it fails, otherwise the open's.
FILE_STATUS try_open(FILE_REC& rec, const std::string& path, const char* mode)
{
    FILE_STATUS st = 0;
    FILE_ASSIGN(rec, path, 100, st);
    if (st == 0)
        FILE_OPEN(rec, mode, st);
    return st;
}

} // namespace

TEST(FileOpen, AFileOpenForWritingIsLockedUntilItIsClosed)
{
    TempDir dir;
    const std::string path = dir.write("locked.pcl", "original");
    // 150 ms keeps each refused open short but still measurable.
    LockWaitGuard short_wait(std::chrono::milliseconds(150));

    FILE_REC first;
    open_file(first, path, "INOUT");
    for (const char* mode : {"IN", "INOUT", "OUT"}) {
        FILE_REC second;
        const auto start = std::chrono::steady_clock::now();
        // In every mode, 32, the DOS sharing status, comes only after the whole wait has run out.
        EXPECT_EQ(try_open(second, path, mode), 32) << mode;
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "it waited first";
        EXPECT_EQ(second.ctl->state, FileState::CLOSE);
    }
    // Read through the first open: on Windows nobody else can read the
    // file meanwhile.
    FILE_STATUS st = 0;
    // GET_FILE_SIZE_NOW asks the host for the current size instead of the one taken at opening. It
    // shows that the refused OUT left all 8 bytes in place.
    EXPECT_EQ(GET_FILE_SIZE_NOW(first, st), 8) << "mode OUT did not cut the locked file";
    EXPECT_EQ(GET_FILE_STRING(first, 20, st), "original");
    FILE_POS(first, 0, st);
    PUT_FILE_STRING(first, "CHANGED!", 8, st);
    close_file(first);
    FILE_REC after;
    // Once the first record is closed, a fresh INOUT open succeeds and sees the bytes written
    // through the first.
    EXPECT_EQ(try_open(after, path, "INOUT"), 0) << "the close gave the lock up";
    EXPECT_EQ(GET_FILE_STRING(after, 20, st), "CHANGED!");
}

TEST(FileOpen, ReadersShareTheFileButNotWithAWriter)
{
    TempDir dir;
    const std::string path = dir.write("shared.pcl", "data");
    LockWaitGuard short_wait(std::chrono::milliseconds(50));
    FILE_REC reader;
    open_file(reader, path, "IN");
    FILE_REC second_reader;
    // Two IN opens share the file; an INOUT open is refused with 32 once the 50 ms wait has
    // passed.
    EXPECT_EQ(try_open(second_reader, path, "IN"), 0);
    FILE_REC writer;
    EXPECT_EQ(try_open(writer, path, "INOUT"), 32);
}

TEST(FileOpen, ALockReleasedWhileWaitingIsTaken)
{
    TempDir dir;
    const std::string path = dir.write("soon.pcl", "data");
    FILE_REC first;
    open_file(first, path, "INOUT");
    const auto start = std::chrono::steady_clock::now();
    // The other thread closes the first record 100 ms in, while the second open is still waiting
    // for the lock.
    std::thread closer([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FILE_STATUS st = 0;
        FILE_CLOSE(first, st);
    });
    FILE_REC second;
    const FILE_STATUS st = try_open(second, path, "INOUT"); // waits up to the full bound
    const auto waited = std::chrono::steady_clock::now() - start;
    closer.join();
    EXPECT_EQ(st, 0);
    // The open succeeds, and only after the close, so it kept trying through its wait rather than
    // failing at the first refusal.
    EXPECT_GE(waited, std::chrono::milliseconds(100)) << "taken only once the first open let it go";
}

TEST(GetFileByte, EndOfDataGivesZeroAndKeepsThePosition)
{
    TempDir dir;
    FILE_REC rec;
    // A 4-byte buffer on a 2-byte file.
    open_file(rec, dir.write("a", "ab"), "INOUT", 4);
    FILE_STATUS st = 0;
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 'a');
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 'b');
    // Past the end, each byte read gives 0 with status 0 and leaves pos at 2, so repeated reads do
    // not creep forward.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(GET_FILE_BYTE(rec, st), 0);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(rec.ctl->pos, 2);
    }
    EXPECT_EQ(GET_FILE_STRING(rec, 10, st), "");
    EXPECT_EQ(st, 0);
}

TEST(GetFileString, StopsAtTheEndWithoutError)
{
    TempDir dir;
    const std::string data = pattern(1000);
    FILE_REC rec;
    open_file(rec, dir.write("a", data), "INOUT", 60);
    FILE_STATUS st = 0;
    // Position 751 leaves 249 bytes. Asking for 250 returns those 249 with status 0, read across
    // several 60-byte buffer loads.
    FILE_POS(rec, 1000 - 249, st);
    ASSERT_EQ(st, 0);
    const std::string tail = GET_FILE_STRING(rec, 250, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(tail, data.substr(1000 - 249));
    // Counts of zero or below return an empty string.
    EXPECT_EQ(GET_FILE_STRING(rec, 0, st), "");
    EXPECT_EQ(GET_FILE_STRING(rec, -4, st), "");
}

TEST(PutFileString, WritesAtMostTheStringAndNothingForNoCount)
{
    TempDir dir;
    const std::string path = dir.write("a", "..........");
    FILE_REC rec;
    open_file(rec, path, "INOUT", 4);
    FILE_STATUS st = 0;
    // The string bounds the count: 200 writes just "abc" and moves pos to 3. 0 and -7 write
    // nothing, and 2 of "xyz" writes "xy", leaving pos at 5.
    PUT_FILE_STRING(rec, "abc", 200, st);
    EXPECT_EQ(rec.ctl->pos, 3);
    PUT_FILE_STRING(rec, "zzz", 0, st);
    PUT_FILE_STRING(rec, "zzz", -7, st);
    PUT_FILE_STRING(rec, "xyz", 2, st);
    EXPECT_EQ(rec.ctl->pos, 5);
    close_file(rec);
    // Bytes beyond the writes keep their old dots.
    EXPECT_EQ(TempDir::read(path), "abcxy.....");
}

TEST(Buffering, AFileInOneBufferIsWrittenBackOnceAtClose)
{
    TempDir dir;
    const std::string data = pattern(5000);
    const std::string path = dir.write("a", data);
    FILE_REC rec;
    open_file(rec, path, "INOUT");
    FILE_STATUS st = 0;
    // The 60000-byte buffer holds the whole 5000-byte file after one read. Every later position,
    // read and write stays inside that window.
    const host::IoCounts start = host::io_counts();
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(GET_FILE_BYTE(rec, st), static_cast<std::uint8_t>(data[static_cast<std::size_t>(i)]));
    FILE_POS(rec, 0, st);
    PUT_FILE_STRING(rec, "HEAD", 4, st);
    FILE_POS(rec, 4999, st);
    PUT_FILE_BYTE(rec, '!', st);
    FILE_POS(rec, 5000, st); // the end of the valid bytes is inside the window
    FILE_POS(rec, 2500, st);
    PUT_FILE_BYTE(rec, '#', st);
    ASSERT_EQ(st, 0);
    host::IoCounts used = counts_since(start);
    EXPECT_EQ(used.reads, 1);
    EXPECT_EQ(used.writes, 0);
    // Changes wait in the buffer: nothing is written or sought before close.
    EXPECT_EQ(used.seeks, 0);

    FILE_CLOSE(rec, st);
    ASSERT_EQ(st, 0);
    used = counts_since(start);
    // Close writes the whole changed window back in one write.
    EXPECT_EQ(used.writes, 1);
    EXPECT_EQ(used.seeks, 1) << "back to offset 0 for the write-back";
    std::string want = data;
    want.replace(0, 4, "HEAD");
    want[2500] = '#';
    want[4999] = '!';
    EXPECT_EQ(TempDir::read(path), want);
}

TEST(Buffering, SequentialAccessNeedsNoSeeks)
{
    TempDir dir;
    const std::string data = pattern(100);
    const std::string path = dir.write("a", data);
    FILE_STATUS st = 0;
    {
        FILE_REC rec;
        open_file(rec, path, "IN", 16);
        const host::IoCounts start = host::io_counts();
        std::string got;
        while (got.size() < 100)
            got += static_cast<char>(GET_FILE_BYTE(rec, st));
        EXPECT_EQ(got, data);
        const host::IoCounts used = counts_since(start);
        // 100 bytes in 16-byte loads take six full reads and one of 4, 7 in all. Each read
        // continues where the last stopped, so no seek is needed.
        EXPECT_EQ(used.reads, 7);
        EXPECT_EQ(used.seeks, 0);
    }
    {
        FILE_REC rec;
        open_file(rec, dir.file("out"), "OUT", 16);
        const host::IoCounts start = host::io_counts();
        PUT_FILE_STRING(rec, data, 100, st);
        close_file(rec);
        const host::IoCounts used = counts_since(start);
        // Six full buffers are written along the way and the last 4 bytes at close: 7 writes.
        EXPECT_EQ(used.writes, 7);
        EXPECT_EQ(used.seeks, 0);
        EXPECT_EQ(TempDir::read(dir.file("out")), data);
    }
}

TEST(Buffering, WritesPastTheEndExtendTheFileButNotItsRecordedSize)
{
    TempDir dir;
    const std::string path = dir.write("a", "12345");
    FILE_REC rec;
    open_file(rec, path, "INOUT", 4);
    FILE_STATUS st = 0;
    // Position 8 lies three bytes past the end of the 5-byte file.
    FILE_POS(rec, 8, st);
    ASSERT_EQ(st, 0);
    PUT_FILE_STRING(rec, "xyz", 3, st);
    // GET_FILE_SIZE keeps the size taken at opening, 5, although the file has grown.
    EXPECT_EQ(GET_FILE_SIZE(rec, st), 5);
    close_file(rec);
    // The host fills the gap from 5 to 8 with zero bytes, making 11 bytes in all.
    EXPECT_EQ(TempDir::read(path), std::string("12345\0\0\0xyz", 11));
}

// Random positioned reads and writes inside the file, against a plain copy
// of its bytes: every result and the final file must agree, for buffers
// smaller than, about as large as and larger than the file.
TEST(Buffering, RandomAccessAgreesWithAPlainModel)
{
    TempDir dir;
    // A fixed seed makes every run take the same steps, so a failure repeats.
    std::mt19937 rng(1990);
    // Buffer sizes of 1, 3, 16, 97 and 60000 against a 300-byte file: smaller than it, around its
    // size and larger.
    for (const std::int32_t buf_size : {1, 3, 16, 97, 60000}) {
        const std::size_t n = 300;
        std::string model = pattern(n);
        const std::string path = dir.write(std::string("r").append(std::to_string(buf_size)), model);
        FILE_REC rec;
        open_file(rec, path, "INOUT", buf_size);
        std::size_t pos = 0;
        FILE_STATUS st = 0;
        for (int step = 0; step < 4000; ++step) {
            switch (rng() % 5) {
            case 0:
                // Positions run from 0 to n inclusive; at n, reads give 0 and stay put.
                pos = rng() % (n + 1);
                FILE_POS(rec, static_cast<std::int32_t>(pos), st);
                break;
            case 1: {
                const std::uint8_t want = pos < n ? static_cast<std::uint8_t>(model[pos]) : 0;
                ASSERT_EQ(GET_FILE_BYTE(rec, st), want) << buf_size << " at " << pos;
                pos = std::min(pos + 1, n);
                break;
            }
            case 2:
                // Byte writes and string writes stay inside the file, so its size, and the
                // model's, remains 300.
                if (pos < n) {
                    const char b = static_cast<char>(rng() % 256);
                    PUT_FILE_BYTE(rec, static_cast<std::uint8_t>(b), st);
                    model[pos++] = b;
                }
                break;
            case 3: {
                const auto count = static_cast<std::int16_t>(rng() % 40);
                // substr stops at the end, matching a read that returns fewer bytes than asked for
                // near the end.
                const std::string want = model.substr(pos, static_cast<std::size_t>(count));
                ASSERT_EQ(GET_FILE_STRING(rec, count, st), want) << buf_size << " at " << pos;
                pos += want.size();
                break;
            }
            case 4: {
                const std::size_t count = std::min<std::size_t>(rng() % 40, n - pos);
                std::string s(count, '\0');
                for (char& c : s)
                    c = static_cast<char>(rng() % 256);
                PUT_FILE_STRING(rec, s, static_cast<std::int32_t>(count), st);
                model.replace(pos, count, s);
                pos += count;
                break;
            }
            }
            ASSERT_EQ(st, 0);
            // After every step pos must match the model, and the buffer must never report more
            // bytes than it can hold.
            ASSERT_EQ(rec.ctl->pos, static_cast<std::int32_t>(pos));
            ASSERT_LE(rec.ctl->buf_count, rec.ctl->buf_size);
        }
        FILE_CLOSE(rec, st);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(TempDir::read(path), model) << buf_size;
    }
}

TEST(FilePos, NegativePositionIsASeekErrorAndChangesNothing)
{
    TempDir dir;
    FILE_REC rec;
    open_file(rec, dir.write("a", "abcdef"), "INOUT", 100);
    FILE_STATUS st = 0;
    // Right after opening, the used-up buffer lies in front of offset 0.
    FILE_POS(rec, -100, st);
    // 25 is the DOS seek error; the position keeps its value, and the next read gives 'a'.
    EXPECT_EQ(st, 25);
    EXPECT_EQ(rec.ctl->pos, 0);
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 'a');
    // After one read pos is 1; -1 is refused the same way, and the next byte is 'b'.
    FILE_POS(rec, -1, st);
    EXPECT_EQ(st, 25);
    EXPECT_EQ(rec.ctl->pos, 1);
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 'b');
}

TEST(FilePos, PositionsNeverPassThirtyTwoBits)
{
    FILE_REC rec;
    // The null device takes every write, so only the position limit can fail.
    open_file(rec, NULL_DEVICE, "OUT", 8);
    FILE_STATUS st = 0;
    // INT32_MAX - 2 leaves room for two bytes: "ab" moves pos to INT32_MAX, and the rest is
    // refused with 101.
    FILE_POS(rec, INT32_MAX - 2, st);
    ASSERT_EQ(st, 0);
    PUT_FILE_STRING(rec, "abcde", 5, st);
    EXPECT_EQ(st, 101);
    EXPECT_EQ(rec.ctl->pos, INT32_MAX);
    // Any further write fails the same way, and pos stays at INT32_MAX.
    PUT_FILE_BYTE(rec, 'x', st);
    EXPECT_EQ(st, 101);
    EXPECT_EQ(rec.ctl->pos, INT32_MAX);
    close_file(rec);
}

TEST(FullDevice, FailedWriteBackIsReportedAtClose)
{
    // Writes to /dev/full fail for lack of space, which maps to 101.
    SKIP_WITHOUT_FULL_DEVICE();
    FILE_REC rec;
    open_file(rec, "/dev/full", "OUT", 16);
    FILE_STATUS st = 0;
    PUT_FILE_STRING(rec, "0123456789", 10, st);
    ASSERT_EQ(st, 0) << "still in the buffer";
    FILE_CLOSE(rec, st);
    // Close fails with 101 but empties the buffer and keeps the file open, so the following
    // close_file succeeds.
    EXPECT_EQ(st, 101);
    EXPECT_EQ(rec.ctl->state, FileState::OPEN) << "a failed write-back leaves the file open";
    EXPECT_EQ(rec.ctl->buf_count, 0) << "with its buffer emptied";
    close_file(rec);
}

TEST(FullDevice, FailedWriteBackInFilePosKeepsTheChanges)
{
    SKIP_WITHOUT_FULL_DEVICE();
    FILE_REC rec;
    open_file(rec, "/dev/full", "OUT", 16);
    FILE_STATUS st = 0;
    PUT_FILE_STRING(rec, "01234", 5, st);
    ASSERT_EQ(st, 0);
    // FILE_POS must write the buffer back before it moves. When that fails, pos stays 5 and the
    // five bytes stay in the buffer, still marked UPDATED.
    FILE_POS(rec, 1000, st);
    EXPECT_EQ(st, 101);
    EXPECT_EQ(rec.ctl->pos, 5);
    EXPECT_EQ(rec.ctl->dirty, Dirty::UPDATED);
    EXPECT_EQ(rec.ctl->buf_count, 5);

    // More bytes into the kept buffer, and the next write-back fails again
    // with all of them.
    PUT_FILE_STRING(rec, "56789", 5, st);
    EXPECT_EQ(st, 0) << "the buffer still has room";
    EXPECT_EQ(rec.ctl->buf_count, 10);
    // All ten bytes are refused again together, none lost. Close fails with them too, and
    // close_file then succeeds on the emptied buffer.
    FILE_POS(rec, 2000, st);
    EXPECT_EQ(st, 101);
    EXPECT_EQ(rec.ctl->pos, 10);
    EXPECT_EQ(rec.ctl->buf_count, 10);
    FILE_CLOSE(rec, st);
    EXPECT_EQ(st, 101);
    close_file(rec);
}

TEST(FullDevice, FlushOfAFullBufferReportsTheWrite)
{
    SKIP_WITHOUT_FULL_DEVICE();
    FILE_REC rec;
    open_file(rec, "/dev/full", "OUT", 4);
    FILE_STATUS st = 0;
    // With a 4-byte buffer the fifth byte needs a write-back, which fails: pos stops at 4 with
    // status 101.
    PUT_FILE_STRING(rec, "0123456789", 10, st);
    EXPECT_EQ(st, 101);
    EXPECT_EQ(rec.ctl->pos, 4) << "stopped where the buffer had to be written";
    close_file(rec);
}

#if defined(_WIN32)

// On Windows a file that the library holds without sharing it can be
// neither removed nor cut by anybody else.
TEST(Vanishing, FileRemovedWhileOpenStaysUsable)
{
    // The three POSIX cases cannot arise on this platform; the last test of the group shows why.
    GTEST_SKIP() << "Windows does not remove a file that a program holds without sharing: "
                    "AFileHeldCanBeNeitherRemovedNorCut shows it";
}

TEST(Vanishing, ReadOnlyFileRemovedWhileOpenFailsToGetItsAttributeBack)
{
    GTEST_SKIP() << "Windows does not remove a file that a program holds without sharing: "
                    "AFileHeldCanBeNeitherRemovedNorCut shows it";
}

TEST(Vanishing, FileTruncatedWhileOpenReadsAsEnded)
{
    GTEST_SKIP() << "Windows does not let another open cut a file that a program holds without sharing: "
                    "AFileHeldCanBeNeitherRemovedNorCut shows it";
}

TEST(Vanishing, AFileHeldCanBeNeitherRemovedNorCut)
{
    TempDir dir;
    const std::string path = dir.write("held.pcl", "abcdef");
    for (const char* mode : {"IN", "INOUT"}) {
        FILE_REC rec;
        open_file(rec, path, mode, 4);
        // The library holds the file without sharing in both IN and INOUT. Neither removing it nor
        // cutting it to zero succeeds, and the bytes read back whole.
        EXPECT_EQ(windows_files::remove(path), windows_files::SHARING_VIOLATION) << mode;
        std::error_code cut;
        std::filesystem::resize_file(path, 0, cut);
        EXPECT_TRUE(cut) << mode;
        FILE_STATUS st = 0;
        EXPECT_EQ(GET_FILE_STRING(rec, 10, st), "abcdef");
        close_file(rec);
        EXPECT_EQ(TempDir::read(path), "abcdef");
    }
}

#else

TEST(Vanishing, FileRemovedWhileOpenStaysUsable)
{
    TempDir dir;
    const std::string path = dir.write("gone.pcl", "abcdef");
    FILE_REC rec;
    open_file(rec, path, "INOUT", 4);
    FILE_STATUS st = 0;
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 'a');
    // The open descriptor outlives the name: after unlink the write at offset 1 and the read of
    // "cdef" still go through, and close succeeds.
    ASSERT_EQ(unlink(path.c_str()), 0);
    PUT_FILE_BYTE(rec, 'B', st);
    EXPECT_EQ(GET_FILE_STRING(rec, 10, st), "cdef");
    FILE_CLOSE(rec, st);
    EXPECT_EQ(st, 0) << "the open file lives on until it is closed";
}

TEST(Vanishing, ReadOnlyFileRemovedWhileOpenFailsToGetItsAttributeBack)
{
    TempDir dir;
    const std::string path = dir.write("gone.pcl", "abcdef");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    FILE_REC rec;
    open_file(rec, path, "IN", 4);
    ASSERT_EQ(unlink(path.c_str()), 0);
    FILE_STATUS st = 0;
    // Close tries to give read-only back to a name that is gone and reports 2. The state still
    // becomes CLOSE, and ro_cleared stays 1 because the permission was never restored.
    FILE_CLOSE(rec, st);
    EXPECT_EQ(st, 2);
    EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    EXPECT_EQ(rec.ctl->ro_cleared, 1);
}

TEST(Vanishing, FileTruncatedWhileOpenReadsAsEnded)
{
    TempDir dir;
    const std::string path = dir.write("short.pcl", pattern(100));
    FILE_REC rec;
    open_file(rec, path, "INOUT", 16);
    // The file is cut to zero behind the library, after opening.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    FILE_STATUS st = 0;
    EXPECT_EQ(GET_FILE_SIZE(rec, st), 100) << "the size taken at opening";
    EXPECT_EQ(GET_FILE_SIZE_NOW(rec, st), 0) << "the size now";
    EXPECT_EQ(st, 0);
    // A read that finds no data counts as the end: 0 and "" with status 0.
    EXPECT_EQ(GET_FILE_BYTE(rec, st), 0);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(GET_FILE_STRING(rec, 250, st), "");
    EXPECT_EQ(st, 0);
    close_file(rec);
    // Nothing changed in the buffer, so close writes nothing back and the file stays empty.
    EXPECT_EQ(TempDir::read(path), "");
}

#endif

TEST(FileAssign, ReassigningAnOpenFileWritesItsChangesAndClosesIt)
{
    TempDir dir;
    const std::string first = dir.write("first", "aaaa");
    const std::string second = dir.write("second", "bbbb");
    FILE_REC rec;
    open_file(rec, first, "INOUT", 8);
    FILE_STATUS st = 0;
    PUT_FILE_STRING(rec, "XY", 2, st);
    // Assigning a new name to an open record writes "XY" back into the first file and closes it
    // before taking the second name.
    FILE_ASSIGN(rec, second, 8, st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(rec.ctl->state, FileState::CLOSE);
    EXPECT_EQ(rec.ctl->file, -1);
    EXPECT_EQ(TempDir::read(first), "XYaa");
    FILE_OPEN(rec, "IN", st);
    EXPECT_EQ(GET_FILE_STRING(rec, 10, st), "bbbb");
}

#if defined(_WIN32)

TEST(HostErrors, MapOntoDosNumbers)
{
    using host::Op;
    struct Case {
        int err; // a Windows error number (GetLastError)
        Op op;
        FILE_STATUS want;
    };
    // DOS's own numbers pass through unchanged, and newer Windows errors map onto a DOS number.
    // Some of these depend on the operation: 1117 and 31 give 29 for writes but 30 for reads.
    // Anything unlisted becomes 1000 plus the Windows number, and 0 stays 0.
    const Case cases[] = {
        // DOS's own numbers stay as they are.
        {1 /* INVALID_FUNCTION */, Op::sync, 1},   {2 /* FILE_NOT_FOUND */, Op::open, 2},
        {3 /* PATH_NOT_FOUND */, Op::open, 3},     {4 /* TOO_MANY_OPEN_FILES */, Op::open, 4},
        {5 /* ACCESS_DENIED */, Op::open, 5},      {6 /* INVALID_HANDLE */, Op::read, 6},
        {8 /* NOT_ENOUGH_MEMORY */, Op::open, 8},  {15 /* INVALID_DRIVE */, Op::open, 15},
        {19 /* WRITE_PROTECT */, Op::write, 19},   {20 /* BAD_UNIT */, Op::read, 20},
        {21 /* NOT_READY */, Op::open, 21},        {25 /* SEEK */, Op::seek, 25},
        {27 /* SECTOR_NOT_FOUND */, Op::read, 27}, {29 /* WRITE_FAULT */, Op::write, 29},
        {30 /* READ_FAULT */, Op::read, 30},       {32 /* SHARING_VIOLATION */, Op::open, 32},
        // Newer ones join them.
        {123 /* INVALID_NAME */, Op::open, 5},     {267 /* DIRECTORY */, Op::open, 3},
        {206 /* FILENAME_EXCED_RANGE */, Op::attr, 3}, {53 /* BAD_NETPATH */, Op::open, 3},
        {14 /* OUTOFMEMORY */, Op::read, 8},       {1224 /* USER_MAPPED_FILE */, Op::write, 5},
        {131 /* NEGATIVE_SEEK */, Op::seek, 25},   {132 /* SEEK_ON_DEVICE */, Op::seek, 25},
        {1117 /* IO_DEVICE */, Op::write, 29},     {1117, Op::sync, 29},
        {1117, Op::close, 29},                     {1117, Op::read, 30},
        {23 /* CRC */, Op::read, 30},              {33 /* LOCK_VIOLATION */, Op::open, 32},
        {31 /* GEN_FAILURE */, Op::write, 29},     {31, Op::read, 30},
        {231 /* PIPE_BUSY */, Op::open, 15},
        {39 /* HANDLE_DISK_FULL */, Op::write, 101}, {112 /* DISK_FULL */, Op::sync, 101},
        {1295 /* DISK_QUOTA_EXCEEDED */, Op::write, 101}, {223 /* FILE_TOO_LARGE */, Op::write, 101},
        // Anything else: 1000 and the Windows number.
        {87 /* INVALID_PARAMETER */, Op::write, 1087},
        {50 /* NOT_SUPPORTED */, Op::open, 1050},
        {0, Op::open, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::dos_status(c.err, c.op, "x"), c.want) << c.err;
}

TEST(HostErrors, TheUnknownErrorTextNamesWindowsNumbers)
{
    // Matches the default text that FILE_CHECK prints on Windows, naming the Windows error number.
    EXPECT_EQ(host::unknown_error_text(),
              "Fehler unbekannt (siehe Systemhandbuch; Nummern ab 1000: Windows-Fehlernummer + 1000)");
}

#else

TEST(HostErrors, MapOntoDosNumbers)
{
    using host::Op;
    struct Case {
        int err;
        Op op;
        FILE_STATUS want;
    };
    // One errno can map differently by operation. EIO is 29 on write, close and sync but 30 on
    // read, and EINVAL is 25 on seek, 1 on sync and 1000 + EINVAL on write. EOVERFLOW gives 107 on
    // open, and EAGAIN and EACCES on a lock give the sharing status 32.
    const Case cases[] = {
        {ENOENT, Op::open, 2},   {ENOTDIR, Op::open, 3},  {ENAMETOOLONG, Op::open, 3},
        {EMFILE, Op::open, 4},   {ENFILE, Op::open, 4},   {EACCES, Op::open, 5},
        {EPERM, Op::attr, 5},    {EROFS, Op::write, 5},   {EISDIR, Op::open, 5},
        {EBADF, Op::read, 6},    {ENOMEM, Op::open, 8},   {ENXIO, Op::open, 15},
        {ESPIPE, Op::seek, 25},  {EINVAL, Op::seek, 25},  {EIO, Op::write, 29},
        {EIO, Op::read, 30},     {ENOSPC, Op::write, 101}, {EDQUOT, Op::write, 101},
        {EFBIG, Op::write, 101}, {EINVAL, Op::write, 1000 + EINVAL}, {EPROTO, Op::read, 1000 + EPROTO},
        // A close reports writes the host delayed, a sync makes them.
        {EIO, Op::close, 29},    {EIO, Op::sync, 29},    {ENOSPC, Op::sync, 101},
        {EINVAL, Op::sync, 1},
        {EOVERFLOW, Op::open, 107}, {EOVERFLOW, Op::seek, 25}, {EOVERFLOW, Op::read, 1000 + EOVERFLOW},
        {EAGAIN, Op::lock, 32},  {EACCES, Op::lock, 32},  {EAGAIN, Op::read, 1000 + EAGAIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::dos_status(c.err, c.op, "x"), c.want) << c.err;
    // ENOENT depends on the path: 3 when its directory is missing, 2 when only the file is.
    EXPECT_EQ(host::dos_status(ENOENT, Op::open, "/no/such/dir/x"), 3);
    EXPECT_EQ(host::dos_status(ENOENT, Op::open, "/tmp/no-such-file"), 2);
}

#endif
