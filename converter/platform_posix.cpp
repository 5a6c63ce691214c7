// The converter's host services on POSIX.
#include "platform.hpp"

#include <csignal>
#include <sys/stat.h>

namespace dotweave::platform {

// main's argv is UTF-8 already (the bytes the shell was given), and is used
// as it is, without copying anything.
CommandLine::CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}

// A terminal shows UTF-8 as it comes.
Utf8Console::Utf8Console(std::FILE* stream) : stream_(stream) {}
Utf8Console::~Utf8Console() = default;

std::FILE* create_output(const std::string& name) { return std::fopen(name.c_str(), "wb"); }

bool names_same_file(const std::string& a, const std::string& b)
{
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void fail_oversized_writes()
{
    // Ignored, SIGXFSZ leaves the write to fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace dotweave::platform
