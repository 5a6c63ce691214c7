/*
 * Implements the header's Windows helpers by widening each path and calling the matching Win32
 * wide call; Pipe stores its handle as an integer, so the header needs no windows.h.
 */
#include "windows_files.hpp"

#include <filesystem>

#include <windows.h>

namespace windows_files {

namespace {

std::wstring wide(const std::string& path) { return std::filesystem::path(path).wstring(); }

} // namespace

std::uint32_t attributes(const std::string& path) { return GetFileAttributesW(wide(path).c_str()); }

bool set_attributes(const std::string& path, std::uint32_t bits)
{
    return SetFileAttributesW(wide(path).c_str(), bits) != 0;
}

std::uint32_t remove(const std::string& path)
{
    // GetLastError is read right after the failed delete, before any other call can overwrite it.
    return DeleteFileW(wide(path).c_str()) ? 0 : GetLastError();
}

Pipe::Pipe(const std::string& name)
{
    HANDLE pipe = CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                   PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    // On failure handle_ stays -1, so ready() is false and the destructor closes nothing.
    if (pipe != INVALID_HANDLE_VALUE)
        handle_ = reinterpret_cast<std::intptr_t>(pipe);
}

Pipe::~Pipe()
{
    if (ready())
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

} // namespace windows_files
