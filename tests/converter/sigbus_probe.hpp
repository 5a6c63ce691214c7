// Whether this system hands a SIGBUS handler the address that faulted, as
// the guard of the mapped input needs to tell its own faults from others.
// qemu-s390x 7.2, for one, hands it over with its 32-bit halves swapped.
// Tried once per test program, in a child process: a mapped page of a file
// is read after the file has been cut to nothing.
#pragma once

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.hpp"

namespace dotweave::test {

namespace sigbus_probe_detail {

inline volatile void* expected_address = nullptr;

inline void on_sigbus(int, siginfo_t* info, void*)
{
    ::_exit(info->si_addr == expected_address ? 0 : 1);
}

} // namespace sigbus_probe_detail

// What the probe found.
enum class SigbusProbe {
    RIGHT_ADDRESS, // the guard can work
    WRONG_ADDRESS, // the system hands a wrong address: the guard cannot work
    BROKEN,        // the probe itself failed: no answer, a fault to look at
};

inline SigbusProbe probe_sigbus()
{
    static const SigbusProbe answer = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        const TempFile file(std::string(static_cast<std::size_t>(page), 'x'));
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(file.name().c_str(), O_RDWR);
            void* map = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ, MAP_SHARED, fd, 0);
            if (fd < 0 || map == MAP_FAILED)
                ::_exit(2);
            sigbus_probe_detail::expected_address = static_cast<char*>(map) + 100;
            struct sigaction action {};
            action.sa_sigaction = sigbus_probe_detail::on_sigbus;
            action.sa_flags = SA_SIGINFO;
            sigemptyset(&action.sa_mask);
            if (::sigaction(SIGBUS, &action, nullptr) != 0 || ::ftruncate(fd, 0) != 0)
                ::_exit(2);
            const char c = static_cast<volatile const char*>(map)[100];
            ::_exit(c == 0 ? 3 : 4); // no fault at all
        }
        int status = 0;
        if (child <= 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
            return SigbusProbe::BROKEN;
        switch (WEXITSTATUS(status)) {
        case 0: return SigbusProbe::RIGHT_ADDRESS;
        case 1: return SigbusProbe::WRONG_ADDRESS;
        default: return SigbusProbe::BROKEN;
        }
    }();
    return answer;
}

} // namespace dotweave::test

// Skips the test where the mapped input's guard cannot work; fails it when
// the probe gives no answer, which would hide every guard test otherwise.
#define SKIP_UNLESS_SIGBUS_REPORTS_FAULT_ADDRESS()                                                        \
    do {                                                                                                  \
        switch (::dotweave::test::probe_sigbus()) {                                                       \
        case ::dotweave::test::SigbusProbe::RIGHT_ADDRESS: break;                                         \
        case ::dotweave::test::SigbusProbe::WRONG_ADDRESS:                                                \
            GTEST_SKIP() << "a SIGBUS handler is handed a wrong fault address here (qemu-s390x swaps its " \
                            "32-bit halves), so the guard of the mapped input cannot recognize its faults"; \
        case ::dotweave::test::SigbusProbe::BROKEN:                                                       \
            GTEST_FAIL() << "the SIGBUS probe failed: a mapped page of a file cut to nothing "            \
                            "raised no SIGBUS, or the probe could not set itself up";                      \
        }                                                                                                 \
    } while (false)
