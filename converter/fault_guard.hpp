// Guards read-only file mappings against the file shrinking underneath.
//
// The converter maps its input and reads it in every pass.  When another
// program truncates the file meanwhile, touching a mapped page that now lies
// beyond the file's end raises SIGBUS, which would kill the process.  A
// watched mapping turns that into an ordinary read error instead: the
// SIGBUS handler checks that the faulting address lies in a watched
// mapping, maps zero-filled pages over the rest of it (so the faulting read
// and every later one see 0 bytes and the program goes on), and raises the
// mapping's fault flag, which the input stream reports as its error flag.
// A SIGBUS anywhere else goes to the handler that was installed before, or
// ends the process as it would have without this guard.
#pragma once

#include <atomic>
#include <cstddef>

namespace dotweave {

// Starts watching the mapping of size bytes at begin (page-aligned, as mmap
// returns it).  Returns its slot, or -1 when no slot is free or the handler
// cannot be installed: the caller must then not use the mapping.
int fault_guard_watch(const void* begin, std::size_t size) noexcept;

// Stops watching; call it before the mapping is unmapped.
void fault_guard_release(int slot) noexcept;

// The slot's fault flag: set once a read of its mapping has hit a vanished
// page.  It stays valid for the life of the program.
const std::atomic<bool>* fault_guard_flag(int slot) noexcept;

} // namespace dotweave
