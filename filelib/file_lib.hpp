// Buffered file library of the relativizer.
//
// One buffer of up to 60000 bytes per file serves positioned byte and string
// reads and writes; changed bytes reach the file only when the buffer is
// reused or the file is closed.  No operation fails loudly: each one sets a
// FILE_STATUS (0 success, positive a DOS error number, negative the
// library's own codes) that the caller hands to FILE_CHECK.
//
// The control block behind a record and the library's internal steps are
// in file_lib_detail.hpp, which only the library and its tests include.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace inlayer {

using FILE_STATUS = std::int16_t;

struct FILE_CTL;

// The caller's record of one file.  FILE_ASSIGN sets it up once; from then
// on it keeps its control block (and buffer size) for the rest of the run.
struct FILE_REC {
    // Marks a record set up by FILE_ASSIGN in this run; a fresh record never
    // carries the mark, even in a run started at midnight.
    std::int32_t stamp = -1;
    std::unique_ptr<FILE_CTL> ctl;

    FILE_REC();
    ~FILE_REC();
    FILE_REC(const FILE_REC&) = delete;
    FILE_REC& operator=(const FILE_REC&) = delete;
};

// Binds the name, with a buffer of `size` bytes (at most 60000, less when
// memory is short); the file stays closed.
void FILE_ASSIGN(FILE_REC& rec, std::string_view name, std::int32_t size, FILE_STATUS& status);
// Opens the file in mode IN, OUT or INOUT (any letter case).
void FILE_OPEN(FILE_REC& rec, std::string_view mode, FILE_STATUS& status);
// Writes back every buffered change and closes the file.
void FILE_CLOSE(FILE_REC& rec, FILE_STATUS& status);
// Moves to byte p (0-based); a write back of the buffer may happen here.
void FILE_POS(FILE_REC& rec, std::int32_t p, FILE_STATUS& status);
// The size taken at opening (mode OUT: the bytes written so far).
std::int32_t GET_FILE_SIZE(FILE_REC& rec, FILE_STATUS& status);
// The size the host reports now: another program may have changed it
// since the opening.  0 on failure.
std::int64_t GET_FILE_SIZE_NOW(FILE_REC& rec, FILE_STATUS& status);
// The byte at the position, 0 at the end of the data.
std::uint8_t GET_FILE_BYTE(FILE_REC& rec, FILE_STATUS& status);
void PUT_FILE_BYTE(FILE_REC& rec, std::uint8_t b, FILE_STATUS& status);
// At most n (0..255) bytes from the position; fewer at the end of the file.
std::string GET_FILE_STRING(FILE_REC& rec, std::int16_t n, FILE_STATUS& status);
// The first n bytes of s at the position.
void PUT_FILE_STRING(FILE_REC& rec, std::string_view s, std::int32_t n, FILE_STATUS& status);

// The library's own status codes.
inline constexpr FILE_STATUS FS_NOT_ASSIGNED = -1;
inline constexpr FILE_STATUS FS_WRONG_STATE = -2;
inline constexpr FILE_STATUS FS_NO_MEMORY = -3;
inline constexpr FILE_STATUS FS_BAD_MODE = -4;
inline constexpr FILE_STATUS FS_WRITE_ON_IN = -5;
inline constexpr FILE_STATUS FS_READ_ON_OUT = -6;
inline constexpr FILE_STATUS FS_BAD_BUFFER_SIZE = -7;
inline constexpr FILE_STATUS FS_BAD_INCREMENT = -8;

inline constexpr std::int32_t MAX_BUFFER_SIZE = 60000;

} // namespace inlayer
