// The input file on Windows: a handle opened by the file's UTF-16 name, a
// read-only view of a file mapping, and reads at an offset.
//
// The input is shared with other programs for reading, writing and
// deleting, as on POSIX, where nothing keeps another program from changing
// it.  A file that another program holds without sharing it cannot be
// opened.  While the file is mapped Windows refuses to cut it, so the view
// never loses pages (no guard is needed, unlike POSIX).
#include "input_file.hpp"

#include <algorithm>

#include "win32_text.hpp"

namespace dotweave {

namespace {

HANDLE as_win32(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

bool InputFile::open(const char* name)
{
    close();
    const std::wstring wide = win32::widen(name);
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false; // also a directory, which CreateFileW opens only on request
    // Opening a pipe or a device does not wait on Windows; only a file on a
    // disk can be read again in every pass.
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    size_ = size.QuadPart;
    return true;
}

const std::uint8_t* InputFile::map() noexcept
{
    if (!is_open())
        return nullptr;
    // A mapping as large as the file is now; a view of the size at opening
    // fails if the file has been cut in between.
    HANDLE mapping = CreateFileMappingW(as_win32(handle_), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr)
        return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size_));
    if (view == nullptr) {
        CloseHandle(mapping);
        return nullptr;
    }
    map_ = view;
    map_object_ = reinterpret_cast<std::intptr_t>(mapping);
    return static_cast<const std::uint8_t*>(map_);
}

void InputFile::unmap() noexcept
{
    if (map_ != nullptr) {
        UnmapViewOfFile(map_);
        CloseHandle(reinterpret_cast<HANDLE>(map_object_));
    }
    map_ = nullptr;
    map_object_ = 0;
}

void InputFile::close() noexcept
{
    unmap();
    if (is_open())
        CloseHandle(as_win32(handle_));
    handle_ = -1;
    size_ = 0;
}

std::int64_t InputFile::current_size() const noexcept
{
    LARGE_INTEGER size{};
    if (!is_open() || !GetFileSizeEx(as_win32(handle_), &size))
        return -1;
    return size.QuadPart;
}

std::int64_t InputFile::read_at(std::int64_t offset, std::uint8_t* data, std::size_t n) noexcept
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(as_win32(handle_), data, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &got, &at))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

} // namespace dotweave
