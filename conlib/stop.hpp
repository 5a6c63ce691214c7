// The relativizer's way of ending a run early.
//
// Param_Err, FILE_CHECK in mode 0 and the "Fehler!!" errors never return:
// they throw a Stop that carries the exit status, and main turns it into the
// process's exit status.  Nothing below main calls exit(), so every path can
// be run in-process by the tests and the fuzz target.
#pragma once

#include <exception>

namespace inlayer {

// Exit statuses of inlayer.
inline constexpr int EXIT_OK = 0;          // success, or the help text
inline constexpr int EXIT_COMMAND_LINE = 1; // wrong command line (Param_Err)
inline constexpr int EXIT_FATAL = 2;        // every fatal stop

class Stop : public std::exception {
public:
    explicit Stop(int status) noexcept : status_(status) {}
    int status() const noexcept { return status_; }
    const char* what() const noexcept override { return "inlayer stop"; }

private:
    int status_;
};

} // namespace inlayer
