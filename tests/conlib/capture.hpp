// A Console whose output lands in memory, for exact comparisons.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.hpp"

class Capture {
public:
    Capture() { con.out = open_memstream(&data_, &size_); }
    ~Capture()
    {
        std::fclose(con.out);
        std::free(data_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string text()
    {
        std::fflush(con.out);
        return std::string(data_, size_);
    }

    inlayer::Console con;

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};
