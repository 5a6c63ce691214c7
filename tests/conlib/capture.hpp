// A Console whose output lands in memory, for exact comparisons.
#pragma once

#include <string>

#include "../common/captured_stream.hpp"
#include "console.hpp"

class Capture {
public:
    Capture() { con.out = stream_.file(); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string text() { return stream_.text(); }

    inlayer::Console con;

private:
    CapturedStream stream_;
};
