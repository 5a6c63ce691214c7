// UTF-8 and UTF-16 for the Windows side of dotweave's seams: the program
// holds its file names in UTF-8, Windows takes and hands out UTF-16.
// Included only by the *_win32.cpp files.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace dotweave::win32 {

// UTF-8 as UTF-16; a byte that is no part of a UTF-8 sequence becomes
// U+FFFD.  Throws std::bad_alloc when memory runs out.
inline std::wstring widen(std::string_view utf8)
{
    std::wstring wide;
    if (utf8.empty())
        return wide;
    const int bytes = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, nullptr, 0);
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), bytes, wide.data(), units);
    return wide;
}

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.  Throws std::bad_alloc
// when memory runs out.
inline std::string narrow(std::wstring_view utf16)
{
    std::string utf8;
    if (utf16.empty())
        return utf8;
    const int units = static_cast<int>(utf16.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), units, nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), units, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

} // namespace dotweave::win32
