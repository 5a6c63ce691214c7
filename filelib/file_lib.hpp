// Buffered file library of the relativizer.
//
// One buffer of up to 60000 bytes per file serves positioned byte and string
// reads and writes; changed bytes reach the file only when the buffer is
// reused or the file is closed.  No operation fails loudly: each one sets a
// FILE_STATUS (0 success, positive a DOS error number, negative the
// library's own codes) that the caller hands to FILE_CHECK.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace inlayer {

using FILE_STATUS = std::int16_t;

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

// The time of day in hundredths of a second when the program started; it
// marks the records assigned during this run.
extern const std::int32_t RUN_STAMP;

// A stamp that RUN_STAMP (0..8639999) never takes: a fresh record is never
// mistaken for an assigned one, even in a run started at midnight.
inline constexpr std::int32_t NO_STAMP = -1;

struct FILE_DATE {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Whether the file is open; FILE_ASSIGN leaves it closed.
enum class FileState : std::uint8_t { CLOSE, OPEN };

// The mode the file was opened with; NONE until the first FILE_OPEN.
enum class FileMode : std::uint8_t { NONE, IN, OUT, INOUT };

// Whether the buffer holds bytes not yet written to the file (the
// characters are the ones the record has always shown for it).
enum class Dirty : char { CLEAN = ' ', UPDATED = 'U' };

struct FILE_CTL {
    int file = -1;             // host file descriptor, -1 when closed
    FileState state = FileState::CLOSE;
    FileMode mode = FileMode::NONE;
    std::uint8_t ro_cleared = 0;
    std::uint8_t existed = 0;
    FILE_DATE date;
    std::uint16_t attr = 0;
    mode_t host_mode = 0;      // permission bits read with attr, put back at close
    Dirty dirty = Dirty::CLEAN;
    std::int32_t buf_size = 0;
    std::int32_t phys_pos = 0; // where the host file pointer stands; -1 unknown
    std::int32_t file_size = 0;
    std::int32_t pos = 0;
    std::int32_t buf_index = 0;
    std::int32_t buf_count = 0;
    std::int32_t back_inc = 0;
    std::string name;
    std::unique_ptr<std::uint8_t[]> buffer;

    FILE_CTL() = default;
    FILE_CTL(const FILE_CTL&) = delete;
    FILE_CTL& operator=(const FILE_CTL&) = delete;
    // Releases the descriptor without writing the buffer back, as a program
    // that stops without closing its file would.
    ~FILE_CTL();
};

struct FILE_REC {
    std::int32_t stamp = NO_STAMP;
    std::unique_ptr<FILE_CTL> ctl;
};

void FILE_ASSIGN(FILE_REC& rec, std::string_view name, std::int32_t size, FILE_STATUS& status);
void FILE_OPEN(FILE_REC& rec, std::string_view mode, FILE_STATUS& status);
void FILE_CLOSE(FILE_REC& rec, FILE_STATUS& status);
void FILE_POS(FILE_REC& rec, std::int32_t p, FILE_STATUS& status);
std::int32_t GET_FILE_SIZE(FILE_REC& rec, FILE_STATUS& status);
std::uint8_t GET_FILE_BYTE(FILE_REC& rec, FILE_STATUS& status);
void PUT_FILE_BYTE(FILE_REC& rec, std::uint8_t b, FILE_STATUS& status);
std::string GET_FILE_STRING(FILE_REC& rec, std::int16_t n, FILE_STATUS& status);
void PUT_FILE_STRING(FILE_REC& rec, std::string_view s, std::int32_t n, FILE_STATUS& status);

// Internal steps, exposed for the tests.
void FILL_BUFFER(FILE_CTL& ctl, std::int32_t wanted, FILE_STATUS& status);
void FLUSH_BUFFER(FILE_CTL& ctl, FILE_STATUS& status);

} // namespace inlayer
