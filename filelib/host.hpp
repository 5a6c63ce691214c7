// The host's file services as the file library needs them, with host errors
// turned into the DOS status numbers that the status report knows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace inlayer::host {

// What a host call was doing when it failed: a few errno values mean
// different DOS errors for a read and for a write.
enum class Op { open, read, write, seek, close, attr };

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
//   ENXIO, ENODEV               15 wrong device
//   ESPIPE, EINVAL (seek),
//   EOVERFLOW (seek)            25 seek error
//   EIO                         29 on a write, 30 on a read or anything else
//   ENOSPC, EDQUOT, EFBIG       101 disk full (a write that made no progress
//                                  counts as this too, as it did on DOS)
//   anything else               1000 + errno: no DOS number fits, and the
//                                  report's default text says how to read it
std::int16_t dos_status(int err, Op op, const std::string& path = {});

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

// Counts of host calls, for tests that check which calls the buffering
// saves.
struct IoCounts {
    long reads = 0;
    long writes = 0;
    long seeks = 0;
};
IoCounts& io_counts();

std::int16_t seek(int fd, std::int32_t offset);
// Reads up to n bytes; `got` is the number read (fewer at the end of file).
std::int16_t read_some(int fd, std::uint8_t* data, std::size_t n, std::size_t& got);
// Writes all n bytes; `put` is the number actually written.
std::int16_t write_all(int fd, const std::uint8_t* data, std::size_t n, std::size_t& put);

// The largest block the heap can hand out now, in bytes.  The real probe
// takes the memory the kernel reports as available (MemAvailable), bounded
// by the address-space and data-size limits of this process; tests replace
// it to make memory run short.
using MemoryProbe = std::int64_t (*)();
std::int64_t largest_free_block();
MemoryProbe set_memory_probe(MemoryProbe probe); // returns the previous one
std::int64_t system_free_block();                // the real probe

} // namespace inlayer::host
