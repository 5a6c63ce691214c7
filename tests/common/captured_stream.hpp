// A stdio stream whose text the tests of both programs read back exactly,
// NUL bytes included: what a program writes to its console.  In memory
// where the C library can (open_memstream), else in a scratch file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "scratch.hpp"

class CapturedStream {
public:
#if defined(_WIN32)
    CapturedStream() : file_(scratch::stream()) {}
#else
    CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
#endif
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;
    ~CapturedStream()
    {
        std::fclose(file_);
        std::free(buffer_);
    }

    std::FILE* file() const { return file_; }

    // Everything written so far.
    std::string text()
    {
        std::fflush(file_);
#if defined(_WIN32)
        const auto data = scratch::bytes(file_);
        return std::string(data.begin(), data.end());
#else
        return std::string(buffer_, size_);
#endif
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};
