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

// Throws the Stop, after giving the memory reserve back (see below).
[[noreturn]] void stop(int status);

// A throw takes a few hundred bytes of the heap for the exception itself.
// The C++ runtime keeps an emergency pool for that, but takes it at start-up
// and goes without when memory is short then; when the heap has run out
// too, a throw ends the program at once (std::terminate).  So the program
// holds a little memory from its start and gives it back on the way out:
// right before a Stop is thrown, or when an allocation fails, which then
// throws std::bad_alloc.  Whatever fails, the way out has the few bytes it
// needs; everything on it is written without allocating.
//
// hold_memory_reserve takes the reserve and sets the allocation-failure
// handler; false when not even the reserve can be had (the program must
// then report without throwing).  run_command calls it first, so main and
// the tests that run the whole program hold it; tests of single steps go
// without.
bool hold_memory_reserve();
void release_memory_reserve() noexcept;

} // namespace inlayer
