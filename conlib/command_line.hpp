// The command line's words as the host hands them to the program, in
// UTF-8, with the program's name as word 0.  On POSIX they are main's argv
// as it is; on Windows main's argv is in the ANSI code page, which cannot
// hold every file name, so the words are taken from the UTF-16 command line
// (split and unquoted as every Windows program does it) and turned into
// UTF-8.
#pragma once

#include <string>
#include <vector>

namespace inlayer {

class CommandLine {
public:
    CommandLine(int argc, char** argv);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int argc() const { return argc_; }
    const char* const* argv() const { return argv_; }

private:
    int argc_ = 0;
    const char* const* argv_ = nullptr;
    // The words' own copies, where the host's argv does not serve.
    std::vector<std::string> words_;
    std::vector<const char*> pointers_;
};

} // namespace inlayer
