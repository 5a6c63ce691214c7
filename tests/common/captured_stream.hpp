// A stdio stream that writes into memory, for the tests of both programs:
// what a program writes to its console is read back exactly, NUL bytes
// included.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

class CapturedStream {
public:
    CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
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
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};
