// What every host shares: the lock wait, the memory probe in use and the
// counts of host calls.  The host's own calls are in host_posix.cpp and
// host_win32.cpp.
#include "host.hpp"

namespace inlayer::host {

namespace {

MemoryProbe current_probe = system_free_block;
std::chrono::milliseconds current_lock_wait = LOCK_WAIT;

} // namespace

IoCounts& io_counts()
{
    static IoCounts counts;
    return counts;
}

std::chrono::milliseconds lock_wait() { return current_lock_wait; }

std::chrono::milliseconds set_lock_wait(std::chrono::milliseconds wait)
{
    const std::chrono::milliseconds previous = current_lock_wait;
    current_lock_wait = wait;
    return previous;
}

std::int64_t largest_free_block() { return current_probe(); }

MemoryProbe set_memory_probe(MemoryProbe probe)
{
    const MemoryProbe previous = current_probe;
    current_probe = probe != nullptr ? probe : system_free_block;
    return previous;
}

} // namespace inlayer::host
