// What the converter needs of the host besides its input (input_file.hpp):
// the command line in UTF-8, the console, the output file, the same-file
// check, and writes beyond a file-size limit.  platform_posix.cpp and
// platform_win32.cpp are the two hosts' sides.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace dotweave::platform {

// The command line's words in UTF-8, the program's name first.  On POSIX
// they are main's argv as it is; on Windows main's argv is in the ANSI code
// page, which cannot hold every file name, so the words are taken from the
// UTF-16 command line (split and unquoted as every Windows program does
// it) and turned into UTF-8.
class CommandLine {
public:
    CommandLine(int argc, char** argv);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int argc() const { return argc_; }
    char** argv() const { return argv_; }

private:
    int argc_ = 0;
    char** argv_ = nullptr;
    // The words' own copies, where the host's argv does not serve.
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

// The console shows the converter's messages, UTF-8 like the file names in
// them, for as long as this object lives.  A POSIX terminal is left as it
// is.  A Windows console is switched to the UTF-8 code page (and back at the
// end) and gets the bytes untranslated: a C library may otherwise read them
// in the ANSI code page, and the console starts a new line at LF by itself.
// Since a character must reach it in one piece, the stream also gets a
// static buffer, which the converter flushes after every message line (say,
// in messages.hpp; standard error is unbuffered otherwise, and this C
// library's formatted output writes a byte at a time).  Redirected output
// gets the bytes as they are, with CR LF line ends.
class Utf8Console {
public:
    explicit Utf8Console(std::FILE* stream);
    ~Utf8Console();
    Utf8Console(const Utf8Console&) = delete;
    Utf8Console& operator=(const Utf8Console&) = delete;

private:
    // Windows's side: the stream, flushed at the end, and the console's code
    // page before, 0 when it was not changed.  POSIX needs neither.
    [[maybe_unused]] std::FILE* stream_;
    [[maybe_unused]] unsigned previous_code_page_ = 0;
};

// Creates (or truncates) the file named in UTF-8 and opens it for writing
// raw bytes; null on failure, errno telling why.
std::FILE* create_output(const std::string& name);

// Whether the two names, in UTF-8, lead to one existing file (the same name,
// a link, another path): by device and inode on POSIX, by volume serial
// number and file index on Windows.
bool names_same_file(const std::string& a, const std::string& b);

// Makes a write beyond the process's file-size limit (ulimit -f) fail with
// an error, so that the run ends with "Cannot write to output file" as on a
// full disk, instead of the signal that would end it without a word.  For
// the whole process: main calls it first.
void fail_oversized_writes();

} // namespace dotweave::platform
