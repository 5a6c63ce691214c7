// The host's file services as the file library needs them, with host errors
// turned into the DOS status numbers that the status report knows.  This is
// the one place that knows the platform's file calls: opening with its lock,
// reading, writing, positioning, making durable and closing.
//
// host.cpp holds what every host shares; host_posix.cpp and host_win32.cpp
// hold the host's own side, each with its table of host errors.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace inlayer::host {

// An open file as the host knows it: a descriptor on POSIX, a HANDLE on
// Windows, held in an integer wide enough for either.
using Handle = std::intptr_t;
inline constexpr Handle NO_HANDLE = -1;

// How FILE_OPEN wants its file: mode IN reads, INOUT updates in place, OUT
// creates it or cuts it to nothing.  For mode IN the POSIX host opens the
// file for reading and writing all the same, as DOS did; the Windows host
// opens it for reading only, since a handle that may write would keep
// other readers out under the share mode that locks the file.
enum class Access { read, update, create };

// A moment in local time, as DOS kept a file's date and time.
struct LocalTime {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct OpenFile {
    Handle handle = NO_HANDLE;
    std::int64_t size = 0;  // bytes, as the host reports them after locking
    LocalTime modified;     // last modification
};

// Opens the file for reading and writing, and locks it for the run: other
// programs may read it along with mode IN, while INOUT and OUT keep it to
// themselves, so that no two programs rewrite it at the same time.  A file
// held elsewhere is waited for up to lock_wait(), then refused (32).
//
// - `read` and `update` need a regular file.  A FIFO, a device or a socket
//   is refused at once (15) without blocking on it: it has no size and
//   cannot be positioned.  `create` also writes to a device.
// - DOS refuses to open a read-only file for writing (5), and so does this
//   library in `update` and `create`, also for a user (such as root on
//   POSIX) whom the host would let write.
// - `create` makes a missing file and cuts a regular one to nothing, once
//   it holds the file.
//
// A DOS status, 0 on success; on failure nothing stays open.
std::int16_t open_file(const std::string& path, Access access, OpenFile& file);

// Makes a write beyond the process's file-size limit fail, reported as a
// full medium (101), instead of ending the program without a word (SIGXFSZ
// on POSIX).  For the whole process: main calls it first.
void fail_oversized_writes();

// Makes everything written so far durable (regular files only); a failure
// is a write error.
std::int16_t sync_file(Handle file);

// Closes the file, which also gives up its lock; the handle becomes
// NO_HANDLE.  A failure of writes the host had delayed is a write error.
std::int16_t close_file(Handle& file);

// The file's size now, as the host reports it.
std::int16_t current_size(Handle file, std::int64_t& size);

std::int16_t seek(Handle file, std::int32_t offset);
// Reads up to n bytes; `got` is the number read (fewer at the end of file).
std::int16_t read_some(Handle file, std::uint8_t* data, std::size_t n, std::size_t& got);
// Writes all n bytes; `put` is the number actually written.
std::int16_t write_all(Handle file, const std::uint8_t* data, std::size_t n, std::size_t& put);

// The file's DOS attribute.  Bit 0 is read-only: on Windows the file's own
// read-only attribute, on POSIX the owner's write permission missing.  Bit
// 4 marks a directory.
inline constexpr std::uint16_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint16_t ATTR_DIRECTORY = 0x10;

struct Attr {
    std::uint16_t attr = 0;
    std::uint32_t host_bits = 0; // the host's own bits (POSIX permissions,
                                 // Windows attributes), to put back exactly
};

// Reads the attribute; a DOS status, 0 on success.
std::int16_t get_attr(const std::string& path, Attr& attr);

// Sets or clears the read-only bit and leaves every other bit of the host's
// as `base` has it.
std::int16_t set_attr(const std::string& path, const Attr& base, std::uint16_t attr);

// What a host call was doing when it failed: a few host errors mean
// different DOS errors for different calls.
enum class Op { open, read, write, seek, sync, close, lock, attr };

// The DOS status number for a host error: errno on POSIX, GetLastError()
// on Windows.  Each host's table stands in its own file.  Host errors that
// no DOS number fits become 1000 + the host's number (the report's default
// text says how to read it).
std::int16_t dos_status(int err, Op op, const std::string& path = {});

// The report's text for a host error without a DOS number (1000 and up),
// which says how to read the number on this host.
std::string_view unknown_error_text();

// DOS statuses that the library reports by itself.
inline constexpr std::int16_t DOS_DISK_FULL = 101; // also: past the largest 32-bit position
inline constexpr std::int16_t DOS_TOO_LARGE = 107; // 2 GiB or more: beyond 32-bit positions

// The largest block the heap can hand out now, in bytes.  The real probe
// asks the host what memory is available to this process (see the host's
// file); it allocates nothing, so that it also serves when memory has run
// out.  Tests replace it to make memory run short.
using MemoryProbe = std::int64_t (*)();
std::int64_t largest_free_block();
MemoryProbe set_memory_probe(MemoryProbe probe); // returns the previous one
std::int64_t system_free_block();                // the real probe

// How long open_file waits for another program's lock; tests shorten it.
std::chrono::milliseconds lock_wait();
std::chrono::milliseconds set_lock_wait(std::chrono::milliseconds wait); // returns the previous one
inline constexpr std::chrono::milliseconds LOCK_WAIT{5000};
// The pause between two tries while another program holds the file.
inline constexpr std::chrono::milliseconds LOCK_RETRY{20};

// Counts of host calls, for tests that check which calls the buffering
// saves.
struct IoCounts {
    long reads = 0;
    long writes = 0;
    long seeks = 0;
};
IoCounts& io_counts();

} // namespace inlayer::host
