#include "input_stream.hpp"

#include <limits>

namespace dotweave {

bool InputStream::open_file(const char* name, Reading reading)
{
    close();
    if (!file_.open(name))
        return false;
    // An empty file has nothing to map, and a file whose size shows as 0
    // may still hold data (the files under /proc): both are read.  The
    // window arithmetic takes differences of pointers into the mapping,
    // so a mapping must stay within their range: on a 32-bit system a file
    // of 2 GiB or more is read, even where the mapping would succeed.
    const std::int64_t size = file_.size();
    const bool mappable = size > 0 && static_cast<std::uint64_t>(size) <=
                                          static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max());
    // Without a mapping (one that the host refuses, or one whose guard
    // cannot be set up) the buffered reads serve instead.
    if (reading == Reading::mapped && mappable) {
        if (const std::uint8_t* map = file_.map()) {
            memory_ = map;
            memory_size_ = static_cast<std::size_t>(size);
            set_window(0, memory_, memory_size_, 0);
            return true;
        }
    }
    set_window(0, buffer_.data(), 0, 0);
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
    file_.close();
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
    return file_.current_size();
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
    if (mapped() && !eof_ && !error()) {
        const std::int64_t now = file_.current_size();
        if (now < static_cast<std::int64_t>(memory_size_)) { // -1 too: the size cannot be had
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
    if (eof_ || !file_.is_open()) {
        eof_ = true;
        return end_of_file;
    }
    // Refill the buffer with the bytes at the current offset.
    std::int64_t pos = tell();
    const std::int64_t got = file_.read_at(pos, buffer_.data(), buffer_.size());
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
