// The converter's input: a seekable byte stream with one byte of push-back
// and sticky end-of-file and error flags, the operations the token reader
// and the raster decoder need.
//
// A file is mapped read-only and read in place, so that every pass reads
// it without copying and a skip or a seek is only a pointer move; the
// drawing passes touch little more than the row headers.  A file that
// cannot be mapped (an empty one, one whose size the system does not know,
// such as those under /proc) is read through a 16384-byte buffer of the
// stream's own.  A memory block (unit tests, the fuzz targets) is read in
// place.  A position past the end of the data is allowed: reading there
// finds the end of the file.
//
// A mapped file is read as it was when it was opened: a file that grows
// meanwhile is read up to its old size.  A file that shrinks shows as a
// read error (the error flag) as soon as a read reaches a vanished part or
// the end of the mapping: see fault_guard.hpp.  The host's side of the file
// (opening, mapping, reading at offsets) is input_file.hpp.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "input_file.hpp"

namespace dotweave {

class InputStream {
public:
    static constexpr std::size_t buffer_size = 16384;
    static constexpr int end_of_file = -1;

    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    ~InputStream() { close(); }

    // How open_file reads a file: mapped where possible (the program), or
    // always through the buffer (for tests of that path).
    enum class Reading { mapped, buffered };

    // Opens a regular file, named in UTF-8, for reading; false when it
    // cannot be opened or is not a regular file (a directory, a pipe: the
    // converter must be able to read its input again in every pass).  Never
    // waits: a FIFO or a device is refused before it is read.
    bool open_file(const char* name, Reading reading = Reading::mapped);

    // Reads the size bytes at data, which the caller keeps alive.
    void open_memory(const std::uint8_t* data, std::size_t size);

    void close() noexcept;
    bool is_open() const noexcept { return file_.is_open() || memory_ != nullptr; }

    // Whether the open file is read through a mapping.
    bool mapped() const noexcept { return file_.mapped(); }

    // The next byte (0..255), or end_of_file when there is none (the end
    // of the data, which sets eof(), or a failed read, which sets error()).
    int get()
    {
        if (cur_ != end_)
            return *cur_++;
        return get_slow();
    }

    // The bytes that can be read in place now, from the next one on: a
    // caller may use them and then advance() past those it has taken.
    // There may be none (at the end of a buffer, or while a byte is pushed
    // back); get() then goes on as usual.
    std::size_t available() const noexcept { return static_cast<std::size_t>(end_ - cur_); }
    const std::uint8_t* peek() const noexcept { return cur_; }
    void advance(std::size_t n) noexcept { cur_ += n; }

    // A hint that the byte at offset will be read soon: when it is read in
    // place, its memory is fetched meanwhile.  Changes nothing else.
    void prefetch(std::int64_t offset) const noexcept
    {
#if defined(__GNUC__)
        if (memory_ != nullptr && offset >= 0 && offset < static_cast<std::int64_t>(memory_size_))
            __builtin_prefetch(memory_ + offset);
#else
        (void)offset;
#endif
    }

    // Pushes back one byte, which the next get() returns.
    void unget(std::uint8_t byte) noexcept;

    // Consumes n bytes exactly as n calls of get() would (stopping at the end
    // of the data, which sets eof()), but without visiting them: the cost
    // does not grow with n, so a huge count at the end of a file is cheap.
    void discard(std::int64_t n)
    {
        if (n > 0 && n <= end_ - cur_)
            cur_ += n;
        else
            discard_slow(n);
    }

    bool eof() const noexcept { return eof_; }
    bool error() const noexcept
    {
        if (error_)
            return true;
        // A mapped file's reads that hit a vanished page.
        const std::atomic<bool>* fault = file_.fault_flag();
        return fault != nullptr && fault->load(std::memory_order_relaxed);
    }

    // Offset of the next byte to be read, counted from the start of the file.
    std::int64_t tell() const noexcept
    {
        const std::int64_t pos = base_ + (cur_ - window_);
        return pushed_ >= 0 ? pos - 1 : pos;
    }

    // Moves to an absolute offset; clears the end-of-file flag and any
    // pushed-back byte.  False (and nothing changed) for a negative offset.
    bool seek(std::int64_t offset) noexcept
    {
        // Within the bytes at hand (the common case: the whole mapping) it
        // is a pointer move.
        if (pushed_ < 0 && offset >= base_ && offset - base_ <= end_ - window_) {
            cur_ = window_ + (offset - base_);
            eof_ = false;
            return true;
        }
        return seek_slow(offset);
    }

private:
    void discard_slow(std::int64_t n);
    bool seek_slow(std::int64_t offset) noexcept;
    int end_of_data();
    int get_slow();
    std::int64_t data_size();
    void set_window(std::int64_t base, const std::uint8_t* begin, std::size_t size,
                    std::size_t index) noexcept;

    InputFile file_;
    // The bytes read in place: a memory block or the mapping of the file.
    const std::uint8_t* memory_ = nullptr;
    std::size_t memory_size_ = 0;

    // The bytes at hand: window_[0 .. end_ - window_) hold the file offsets
    // base_ onward, and cur_ points at the next byte to be read.
    std::int64_t base_ = 0;
    const std::uint8_t* window_ = nullptr;
    const std::uint8_t* cur_ = nullptr;
    const std::uint8_t* end_ = nullptr;

    // A pushed-back byte that is not simply the byte in front of cur_; while
    // it waits, end_ is parked at cur_ so that get() takes the slow path.
    int pushed_ = -1;
    const std::uint8_t* parked_end_ = nullptr;

    bool eof_ = false;
    bool error_ = false;

    std::array<std::uint8_t, buffer_size> buffer_{};
};

} // namespace dotweave
