// The converter's way of ending a run early.
//
// fatal() and usage() never return: they throw a Stop that carries the exit
// status, and main turns it into the process's exit status.  Everything
// below main stays testable in-process.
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

} // namespace dotweave
