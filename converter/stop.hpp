// The converter's way of ending a run early.
//
// fatal() and usage() never return: they throw a Stop (through stop_run)
// that carries the exit status, and main turns it into the process's exit
// status.  Everything below main stays testable in-process.
#pragma once

#include <exception>

namespace dotweave {

class Stop : public std::exception {
public:
    explicit Stop(int status) noexcept : status_(status) {}
    int status() const noexcept { return status_; }
    const char* what() const noexcept override { return "dotweave stop"; }

private:
    int status_;
};

// Memory for the way out of a run.
//
// Throwing needs a little heap for the exception object.  When the heap is
// exhausted the C++ runtime falls back on an emergency pool that it sets up
// at start-up; under an address-space limit that lets the program start
// but not grow its heap by much, that pool is missing, and a throw ends the
// process at once with "terminate called without an active exception".
// That goes for a Stop and for the std::bad_alloc of a failed allocation,
// also inside a nothrow new, which throws and catches one of its own.
//
// So a run holds a small reserve block from its start.  stop_run() sets it
// free right before it throws a Stop, and a failed allocation (through the
// new-handler) right before its std::bad_alloc is thrown; a run reports an
// escaping std::bad_alloc as "Out of memory".  A run that cannot even take
// the block ends with that message at once.  The way out itself needs no
// heap: messages are formatted into the console stream, which is
// unbuffered standard error in the program.
//
// One StopReserve lives for one run; runs do not nest.
class StopReserve {
public:
    // Takes the block and installs the new-handler.  When not even the
    // block can be had, held() is false: the heap cannot hold an exception
    // object and the run must end without throwing.
    StopReserve() noexcept;
    ~StopReserve();
    StopReserve(const StopReserve&) = delete;
    StopReserve& operator=(const StopReserve&) = delete;

    bool held() const noexcept;

    // Takes the block again if it was set free and the heap has room for
    // it now (a failed allocation that its caller could do without, such
    // as a row buffer beyond the first, sets it free too).
    static void renew() noexcept;
};

// Sets the reserve block free and throws Stop(status).
[[noreturn]] void stop_run(int status);

} // namespace dotweave
