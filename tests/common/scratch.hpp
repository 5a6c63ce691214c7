// Scratch files and streams for the tests of both programs, on POSIX and on
// Windows alike: a temporary stream, the null device, a fresh directory,
// and the bytes a stream holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace scratch {

// A stream for reading and writing raw bytes, removed when it is closed.
inline std::FILE* stream()
{
#if defined(_WIN32)
    // tmpfile() of the Windows C library creates its file in the root of
    // the drive, which a user may not write to: the temporary directory
    // instead, with "D" to delete the file on close.
    static unsigned counter = 0;
    const auto path = std::filesystem::temp_directory_path() /
                      ("scratch-" + std::to_string(_getpid()) + "-" + std::to_string(counter++) + ".tmp");
    return _wfopen(path.c_str(), L"w+bD");
#else
    return std::tmpfile();
#endif
}

// A stream that takes every write and keeps nothing.
inline std::FILE* null_stream() {
#if defined(_WIN32)
    return std::fopen("NUL", "wb");
#else
    return std::fopen("/dev/null", "w");
#endif
}

// A fresh directory below the temporary one, named prefix-XXXXXX.
inline std::filesystem::path directory(const std::string& prefix)
{
#if defined(_WIN32)
    static unsigned counter = 0;
    const auto base = std::filesystem::temp_directory_path();
    for (int tries = 0; tries < 1000; ++tries) {
        const auto path = base / (prefix + "-" + std::to_string(_getpid()) + "-" + std::to_string(counter++));
        if (std::filesystem::create_directory(path))
            return path;
    }
    throw std::runtime_error("no scratch directory below " + base.string());
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("no scratch directory: mkdtemp " + pattern + " failed");
    return pattern;
#endif
}

// The stream's size in bytes after a flush; -1 when it cannot be had.
inline std::int64_t size(std::FILE* file)
{
    std::fflush(file);
#if defined(_WIN32)
    return _filelengthi64(_fileno(file));
#else
    struct stat st {};
    if (fstat(fileno(file), &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
#endif
}

// Up to n bytes of the stream's file at offset, read without moving the
// stream's position; the number read, or -1.
inline long long read_at(std::FILE* file, std::int64_t offset, void* data, std::size_t n)
{
    std::fflush(file);
#if defined(_WIN32)
    const int fd = _fileno(file);
    const std::int64_t kept = _telli64(fd);
    if (kept < 0 || _lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    const int got = _read(fd, data, static_cast<unsigned>(n));
    _lseeki64(fd, kept, SEEK_SET);
    return got;
#else
    return pread(fileno(file), data, n, static_cast<off_t>(offset));
#endif
}

// Everything written to the stream so far, read without moving its
// position.
inline std::vector<std::uint8_t> bytes(std::FILE* file)
{
    const std::int64_t total = size(file);
    std::vector<std::uint8_t> data(total > 0 ? static_cast<std::size_t>(total) : 0);
    const long long got = read_at(file, 0, data.data(), data.size());
    data.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return data;
}

// The whole content of the file at path; empty when it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Cuts the stream's file to nothing (the stream's position stays where the
// caller puts it).
inline bool truncate(std::FILE* file)
{
    std::fflush(file);
#if defined(_WIN32)
    return _chsize(_fileno(file), 0) == 0;
#else
    return ftruncate(fileno(file), 0) == 0;
#endif
}

} // namespace scratch

// For a test that needs a device that is always full, first thing in it.
#if defined(_WIN32)
#define SKIP_WITHOUT_FULL_DEVICE() GTEST_SKIP() << "Windows has no device that is always full (/dev/full is Linux's)"
#else
#define SKIP_WITHOUT_FULL_DEVICE() static_cast<void>(0)
#endif
