#include "input_stream.hpp"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_guard.hpp"

namespace dotweave {

bool InputStream::open_file(const char* name, Reading reading)
{
    close();
    // Anything but a regular file is refused before it is opened: opening
    // a FIFO that has no writer would wait for one, and opening a device
    // may act on it.  The open does not wait either (O_NONBLOCK, which
    // means nothing to a regular file's reads), should the name have been
    // given to such a file in between; what was opened is checked again.
    struct stat st {};
    if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    int fd;
    do
        fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // An empty file has nothing to map, and a file whose size shows as 0
    // may still hold data (the files under /proc): both are read.
    const bool mappable = st.st_size > 0 &&
                          static_cast<std::uint64_t>(st.st_size) <= std::numeric_limits<std::size_t>::max();
    if (reading == Reading::mapped && mappable && map_file(static_cast<std::size_t>(st.st_size)))
        return true;
    set_window(0, buffer_.data(), 0, 0);
    return true;
}

bool InputStream::map_file(std::size_t size) noexcept
{
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_, 0);
    if (map == MAP_FAILED)
        return false;
    // Without its guard a mapping could kill the process if the file
    // shrank: then the buffered reads serve instead.
    const int slot = fault_guard_watch(map, size);
    if (slot < 0) {
        ::munmap(map, size);
        return false;
    }
    map_ = map;
    guard_slot_ = slot;
    fault_flag_ = fault_guard_flag(slot);
    memory_ = static_cast<const std::uint8_t*>(map);
    memory_size_ = size;
    set_window(0, memory_, memory_size_, 0);
    return true;
}

void InputStream::open_memory(const std::uint8_t* data, std::size_t size)
{
    close();
    static const std::uint8_t empty = 0;
    memory_ = data != nullptr ? data : &empty;
    memory_size_ = data != nullptr ? size : 0;
    set_window(0, memory_, memory_size_, 0);
}

void InputStream::close() noexcept
{
    if (map_ != nullptr) {
        fault_guard_release(guard_slot_);
        ::munmap(map_, memory_size_);
    }
    map_ = nullptr;
    guard_slot_ = -1;
    fault_flag_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    memory_ = nullptr;
    memory_size_ = 0;
    set_window(0, nullptr, 0, 0);
    eof_ = false;
    error_ = false;
}

void InputStream::set_window(std::int64_t base, const std::uint8_t* begin, std::size_t size,
                             std::size_t index) noexcept
{
    base_ = base;
    window_ = begin;
    cur_ = begin + index;
    end_ = begin + size;
    pushed_ = -1;
    parked_end_ = nullptr;
}

bool InputStream::seek_slow(std::int64_t offset) noexcept
{
    if (offset < 0)
        return false;
    eof_ = false;
    if (pushed_ >= 0) {
        end_ = parked_end_;
        pushed_ = -1;
    }
    if (memory_ != nullptr) {
        // Past the end the window is empty and based at the offset, so that
        // tell() keeps reporting it.
        if (offset <= static_cast<std::int64_t>(memory_size_))
            set_window(0, memory_, memory_size_, static_cast<std::size_t>(offset));
        else
            set_window(offset, memory_ + memory_size_, 0, 0);
        return true;
    }
    if (offset >= base_ && offset <= base_ + (end_ - window_)) {
        cur_ = window_ + (offset - base_);
        return true;
    }
    set_window(offset, buffer_.data(), 0, 0);
    return true;
}

void InputStream::unget(std::uint8_t byte) noexcept
{
    eof_ = false;
    if (pushed_ < 0 && cur_ != window_ && cur_[-1] == byte) {
        --cur_;
        return;
    }
    if (pushed_ < 0)
        parked_end_ = end_;
    pushed_ = byte;
    end_ = cur_;
}

std::int64_t InputStream::data_size()
{
    if (memory_ != nullptr)
        return static_cast<std::int64_t>(memory_size_);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void InputStream::discard_slow(std::int64_t n)
{
    while (n > 0 && pushed_ >= 0) {
        get();
        --n;
    }
    if (n <= 0)
        return;
    if (n <= end_ - cur_) {
        cur_ += n;
        return;
    }
    // Once the end has been found every further read finds it again.
    if (eof_)
        return;
    std::int64_t pos = tell();
    std::int64_t size = data_size();
    if (size < 0) {
        error_ = true;
        return;
    }
    if (pos + n <= size) {
        seek(pos + n);
        return;
    }
    // The data ends first: stop there, and let a read find the end.
    if (pos < size)
        seek(size);
    get();
}

// The reads have reached the end of the bytes in place.  For a mapping
// that is the end of the file unless the file shrank meanwhile: then the
// mapping no longer shows the file, and the read fails.
int InputStream::end_of_data()
{
    if (map_ != nullptr && !eof_ && !error()) {
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || st.st_size < static_cast<off_t>(memory_size_)) {
            error_ = true;
            return end_of_file;
        }
    }
    if (error())
        return end_of_file;
    eof_ = true;
    return end_of_file;
}

int InputStream::get_slow()
{
    if (pushed_ >= 0) {
        int byte = pushed_;
        pushed_ = -1;
        end_ = parked_end_;
        return byte;
    }
    if (memory_ != nullptr)
        return end_of_data();
    if (eof_ || fd_ < 0) {
        eof_ = true;
        return end_of_file;
    }
    // Refill the buffer with the bytes at the current offset.
    std::int64_t pos = tell();
    ssize_t got;
    do
        got = ::pread(fd_, buffer_.data(), buffer_.size(), static_cast<off_t>(pos));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        error_ = true;
        set_window(pos, buffer_.data(), 0, 0);
        return end_of_file;
    }
    set_window(pos, buffer_.data(), static_cast<std::size_t>(got), 0);
    if (got == 0) {
        eof_ = true;
        return end_of_file;
    }
    return *cur_++;
}

} // namespace dotweave
