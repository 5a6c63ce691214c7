// The German report of a failed file operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console.hpp"
#include "file_lib.hpp"

namespace inlayer {

// What FILE_CHECK does after a report.
inline constexpr std::int16_t CHECK_STOP = 0;     // stop the program (exit status 2)
inline constexpr std::int16_t CHECK_WAIT_KEY = 1; // wait for a key, then return
inline constexpr std::int16_t CHECK_RETURN = 2;   // (any other mode) return

// Silent for status 0.  Otherwise prints which operation failed (by its key,
// "?" for a key not in the table), the file name when there is one, and the
// error text; then acts on mode.
void FILE_CHECK(Console& con, std::string_view key, std::string_view file_name, FILE_STATUS status,
                std::int16_t mode);

// Memory ran out outside the file library's own calls (while the command
// line was taken in, or anywhere in the run): a fatal error with the
// library's out-of-memory line and, when there is one, the file's name.
// Allocates nothing.
void report_out_of_memory(Console& con, std::string_view file_name);

// The German text of a DOS error number.
std::string_view DOS_ERROR_TEXT(std::int16_t number);

// The operation name that the report prints for a key, "?" when unknown.
std::string_view operation_name(std::string_view key);

} // namespace inlayer
