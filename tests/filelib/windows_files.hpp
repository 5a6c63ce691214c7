// Windows's own file calls for the tests of the file library: windows.h
// cannot share a translation unit with the library's header, whose names
// (FILE_OPEN, IN, OUT) are macros there.
#pragma once

#include <cstdint>
#include <string>

namespace windows_files {

inline constexpr std::uint32_t READ_ONLY = 0x01; // FILE_ATTRIBUTE_READONLY
inline constexpr std::uint32_t HIDDEN = 0x02;    // FILE_ATTRIBUTE_HIDDEN

// The file's attributes (GetFileAttributesW); 0xFFFFFFFF on failure.
std::uint32_t attributes(const std::string& path);
bool set_attributes(const std::string& path, std::uint32_t bits);

// Removes the file (DeleteFileW); 0, or the Windows error why not.
std::uint32_t remove(const std::string& path);

inline constexpr std::uint32_t SHARING_VIOLATION = 32; // ERROR_SHARING_VIOLATION

// The server end of a named pipe (\\.\pipe\...), open as long as the
// object lives, that a client can connect to; nobody ever writes to it.
class Pipe {
public:
    explicit Pipe(const std::string& name);
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool ready() const { return handle_ != -1; }

private:
    std::intptr_t handle_ = -1;
};

} // namespace windows_files
