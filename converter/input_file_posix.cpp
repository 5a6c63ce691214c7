// The input file on POSIX: a descriptor, a shared read-only mapping watched
// by the fault guard, and pread.
#include "input_file.hpp"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_guard.hpp"

namespace dotweave {

namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

} // namespace

bool InputFile::open(const char* name)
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
    handle_ = fd;
    size_ = static_cast<std::int64_t>(st.st_size);
    return true;
}

const std::uint8_t* InputFile::map() noexcept
{
    if (!is_open())
        return nullptr;
    const auto size = static_cast<std::size_t>(size_);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd_of(handle_), 0);
    if (map == MAP_FAILED)
        return nullptr;
    // Without its guard a mapping could kill the process if the file
    // shrank.
    const int slot = fault_guard_watch(map, size);
    if (slot < 0) {
        ::munmap(map, size);
        return nullptr;
    }
    map_ = map;
    guard_slot_ = slot;
    fault_flag_ = fault_guard_flag(slot);
    return static_cast<const std::uint8_t*>(map_);
}

void InputFile::unmap() noexcept
{
    if (map_ != nullptr) {
        fault_guard_release(guard_slot_);
        ::munmap(map_, static_cast<std::size_t>(size_));
    }
    map_ = nullptr;
    guard_slot_ = -1;
    fault_flag_ = nullptr;
}

void InputFile::close() noexcept
{
    unmap();
    if (is_open())
        ::close(fd_of(handle_));
    handle_ = -1;
    size_ = 0;
}

std::int64_t InputFile::current_size() const noexcept
{
    struct stat st {};
    if (!is_open() || ::fstat(fd_of(handle_), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t InputFile::read_at(std::int64_t offset, std::uint8_t* data, std::size_t n) noexcept
{
    ssize_t got;
    do
        got = ::pread(fd_of(handle_), data, n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    return got < 0 ? -1 : static_cast<std::int64_t>(got);
}

} // namespace dotweave
