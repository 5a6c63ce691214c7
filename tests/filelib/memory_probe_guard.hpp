// Puts a memory probe in place for one scope and the previous one back
// afterwards, also when an assertion leaves the test early.
#pragma once

#include "host.hpp"

class MemoryProbeGuard {
public:
    explicit MemoryProbeGuard(inlayer::host::MemoryProbe probe) : previous_(inlayer::host::set_memory_probe(probe)) {}
    ~MemoryProbeGuard() { inlayer::host::set_memory_probe(previous_); }
    MemoryProbeGuard(const MemoryProbeGuard&) = delete;
    MemoryProbeGuard& operator=(const MemoryProbeGuard&) = delete;

private:
    inlayer::host::MemoryProbe previous_;
};
