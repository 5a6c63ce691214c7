// The host's file services as the file library needs them, with host errors
// turned into the DOS status numbers that the status report knows.  This is
// the one place that knows the platform's file calls: opening with its lock,
// reading, writing, positioning, making durable and closing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace inlayer::host {

// How FILE_OPEN wants its file: mode IN reads (the file is opened for
// reading and writing all the same, as DOS did), INOUT updates in place,
// OUT creates it or cuts it to nothing.
enum class Access { read, update, create };

struct OpenFile {
    int fd = -1;
    std::int64_t size = 0;   // bytes, as the host reports them after locking
    std::time_t mtime = 0;   // last modification
};

// Opens the file for reading and writing, and locks it for the run:
// shared for `read`, exclusive for `update` and `create`, so that no two
// programs that lock rewrite it at the same time.  A lock held elsewhere is
// waited for up to lock_wait(), then refused (32).
//
// - `read` and `update` need a regular file.  A FIFO, a device or a socket
//   is refused at once (15) without blocking on it: it has no size and
//   cannot be positioned.  `create` also writes to a device.
// - DOS refuses to open a read-only file for writing.  Here the owner's
//   write permission stands for that attribute, but root may open any file
//   for writing: so a file without it is refused in `update` and `create`
//   with error 5, as DOS would, instead of rewriting a file that its owner
//   protected.
// - `create` makes a missing file and cuts a regular one to nothing, once
//   it holds the lock.
//
// A DOS status, 0 on success; on failure nothing stays open.
std::int16_t open_file(const std::string& path, Access access, OpenFile& file);

// Makes a write beyond the process's file-size limit fail with EFBIG,
// reported as a full medium (101), instead of ending the program without a
// word (SIGXFSZ).  For the whole process: main calls it first.
void fail_oversized_writes();

// Makes everything written so far durable (regular files only); a failure
// is a write error.
std::int16_t sync_file(int fd);

// Closes the file, which also gives up its lock; fd becomes -1.  A failure
// of writes the host had delayed is a write error.
std::int16_t close_file(int& fd);

// The file's size now, as the host reports it.
std::int16_t current_size(int fd, std::int64_t& size);

std::int16_t seek(int fd, std::int32_t offset);
// Reads up to n bytes; `got` is the number read (fewer at the end of file).
std::int16_t read_some(int fd, std::uint8_t* data, std::size_t n, std::size_t& got);
// Writes all n bytes; `put` is the number actually written.
std::int16_t write_all(int fd, const std::uint8_t* data, std::size_t n, std::size_t& put);

// The file's DOS attribute.  Bit 0, read-only, is the owner's write
// permission missing; bit 4 marks a directory.
inline constexpr std::uint16_t ATTR_READ_ONLY = 0x01;
inline constexpr std::uint16_t ATTR_DIRECTORY = 0x10;

struct Attr {
    std::uint16_t attr = 0;
    mode_t mode = 0; // the host's permission bits, to put back exactly
};

// Reads the attribute; a DOS status, 0 on success.
std::int16_t get_attr(const std::string& path, Attr& attr);

// Sets or clears the read-only bit (the owner's write permission) and
// leaves every other permission bit as `base` has it.
std::int16_t set_attr(const std::string& path, const Attr& base, std::uint16_t attr);

// What a host call was doing when it failed: a few errno values mean
// different DOS errors for different calls.
enum class Op { open, read, write, seek, sync, close, lock, attr };

// The DOS status number for a host error (errno):
//
//   ENOENT                      2  file not found; 3 when a directory on
//                                  the way to it is missing
//   ENOTDIR, ENAMETOOLONG,
//   ELOOP                       3  path not found
//   EMFILE, ENFILE              4  too many open files
//   EACCES, EPERM, EROFS,
//   EISDIR, ETXTBSY, EBUSY      5  access denied (read-only file,
//                                  directory, no permission)
//   EBADF                       6  wrong file handle
//   ENOMEM                      8  not enough memory
//   ENXIO, ENODEV               15 wrong device (also a FIFO or device
//                                  where a file is needed)
//   ESPIPE, EINVAL (seek),
//   EOVERFLOW (seek)            25 seek error
//   EIO                         29 on a write, a sync or a close (which
//                                  reports delayed writes), 30 on a read
//                                  or anything else
//   EAGAIN, EACCES (lock)       32 the file is locked by another program
//   ENOSPC, EDQUOT, EFBIG       101 disk full (a write that made no progress
//                                  counts as this too, as it did on DOS)
//   EOVERFLOW (open)            107 the file is too large for 32-bit
//                                  positions (2 GiB or more)
//   anything else               1000 + errno: no DOS number fits, and the
//                                  report's default text says how to read it
std::int16_t dos_status(int err, Op op, const std::string& path = {});

// The largest block the heap can hand out now, in bytes.  The real probe
// takes the memory the kernel reports as available (MemAvailable), bounded
// by what the address-space and data-size limits of this process leave;
// it allocates nothing, so that it also serves when memory has run out.
// Tests replace it to make memory run short.
using MemoryProbe = std::int64_t (*)();
std::int64_t largest_free_block();
MemoryProbe set_memory_probe(MemoryProbe probe); // returns the previous one
std::int64_t system_free_block();                // the real probe

// How long open_file waits for another program's lock; tests shorten it.
std::chrono::milliseconds lock_wait();
std::chrono::milliseconds set_lock_wait(std::chrono::milliseconds wait); // returns the previous one
inline constexpr std::chrono::milliseconds LOCK_WAIT{5000};

// Counts of host calls, for tests that check which calls the buffering
// saves.
struct IoCounts {
    long reads = 0;
    long writes = 0;
    long seeks = 0;
};
IoCounts& io_counts();

} // namespace inlayer::host
