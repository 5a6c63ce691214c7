// The converter's input file as the host provides it: opened for reading
// without ever waiting, mapped read-only where the host can, and read at
// offsets where it cannot.  The input stream (input_stream.hpp) reads
// through it; input_file_posix.cpp and input_file_win32.cpp are the two
// hosts' sides.
//
// POSIX maps the file shared: another program may cut it meanwhile, and the
// fault guard (fault_guard.hpp) turns the reads of vanished pages into a
// read error.  Windows does not let a mapped file be cut, so a mapping
// there needs no guard.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace dotweave {

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { close(); }

    // Opens a regular file, named in UTF-8, for reading; false when it
    // cannot be opened or is not a regular file (a directory, a pipe, a
    // device: the converter must be able to read its input again in every
    // pass).  Never waits on a FIFO or a device.
    bool open(const char* name);
    void close() noexcept;
    bool is_open() const noexcept { return handle_ != -1; }

    // The size at opening, in bytes.
    std::int64_t size() const noexcept { return size_; }

    // Maps the whole file read-only; null when it cannot be mapped (the
    // caller then reads it at offsets).  Called at most once per opening;
    // the file must have a size above 0 that the address space can span
    // (the input stream checks both before it asks).
    const std::uint8_t* map() noexcept;
    // Whether map() has mapped the file (until it is closed).
    bool mapped() const noexcept { return map_ != nullptr; }

    // Set once a read of the mapping has hit a page that the file no longer
    // has; null when the host's mappings cannot lose their pages, or when
    // the file is not mapped.
    const std::atomic<bool>* fault_flag() const noexcept { return fault_flag_; }

    // The size now, as the host reports it; -1 when it cannot be had.
    std::int64_t current_size() const noexcept;

    // Reads up to n bytes at offset; the number read (0 at the end of the
    // file), or -1 after a read error.
    std::int64_t read_at(std::int64_t offset, std::uint8_t* data, std::size_t n) noexcept;

private:
    void unmap() noexcept;

    // A descriptor on POSIX, a HANDLE on Windows; -1 when closed.
    std::intptr_t handle_ = -1;
    std::int64_t size_ = 0;
    // The mapping: its address, the host's object behind it (Windows), and
    // the fault guard's slot (POSIX).  Each host leaves the other's field
    // alone.
    void* map_ = nullptr;
    [[maybe_unused]] std::intptr_t map_object_ = 0;
    [[maybe_unused]] int guard_slot_ = -1;
    const std::atomic<bool>* fault_flag_ = nullptr;
};

} // namespace dotweave
