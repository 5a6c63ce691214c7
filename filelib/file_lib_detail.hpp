// The file library's insides: the control block behind a FILE_REC and the
// two steps that move the buffer to and from the file.  Only file_lib.cpp
// and the library's tests include this header; every other module goes
// through file_lib.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_lib.hpp"
#include "host.hpp"

namespace inlayer {

// The time of day in hundredths of a second when the program started; it
// marks the records assigned during this run.  It lies in 0..8639999, so a
// fresh record's stamp (-1) is never mistaken for it.
extern const std::int32_t RUN_STAMP;

// The file's date and time: its modification time in local time, as DOS
// kept it, as the host reported it when the file was opened.
using FILE_DATE = host::LocalTime;

// Whether the file is open; FILE_ASSIGN leaves it closed.
enum class FileState : std::uint8_t { CLOSE, OPEN };

// The mode the file was opened with; NONE until the first FILE_OPEN.
enum class FileMode : std::uint8_t { NONE, IN, OUT, INOUT };

// Whether the buffer holds bytes not yet written to the file (the
// characters are the ones the record has always shown for it).
enum class Dirty : char { CLEAN = ' ', UPDATED = 'U' };

struct FILE_CTL {
    host::Handle file = host::NO_HANDLE; // the host's file, NO_HANDLE when closed
    FileState state = FileState::CLOSE;
    FileMode mode = FileMode::NONE;
    std::uint8_t ro_cleared = 0;
    std::uint8_t existed = 0;
    FILE_DATE date;
    std::uint16_t attr = 0;
    std::uint32_t host_bits = 0; // the host's bits read with attr, put back at close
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
    // Releases the host's file without writing the buffer back, as a program
    // that stops without closing its file would.
    ~FILE_CTL();
};

namespace detail {

// Writes a changed buffer back, then reads the next block at the position.
void FILL_BUFFER(FILE_CTL& ctl, std::int32_t wanted, FILE_STATUS& status);
// Writes a changed buffer back and empties it; it then starts at the
// position.
void FLUSH_BUFFER(FILE_CTL& ctl, FILE_STATUS& status);

} // namespace detail

} // namespace inlayer
