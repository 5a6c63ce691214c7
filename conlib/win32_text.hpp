// UTF-16 to UTF-8 for the Windows side of inlayer's seams: the program
// holds its texts and file names in UTF-8, Windows hands out UTF-16.
// Included only by the *_win32.cpp files.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

namespace inlayer::win32 {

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

} // namespace inlayer::win32
