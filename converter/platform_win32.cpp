// The converter's host services on Windows: names in UTF-8 become UTF-16
// for every call that takes one.
#include "platform.hpp"

#include <fcntl.h>
#include <io.h>
#include <memory>

#include <windows.h>

#include <shellapi.h>

#include "win32_text.hpp"

namespace dotweave::platform {

// The words of the UTF-16 command line, as CommandLineToArgvW splits and
// unquotes them ("C:\Pläne\plot 1.pcl" is one word), in UTF-8.
CommandLine::CommandLine(int argc, char** argv) : argc_(argc), argv_(argv)
{
    int count = 0;
    const auto free_words = [](wchar_t** words) { LocalFree(words); };
    const std::unique_ptr<wchar_t*[], decltype(free_words)> wide(CommandLineToArgvW(GetCommandLineW(), &count),
                                                                 free_words);
    if (!wide)
        return; // main's own words, the best there is
    for (int i = 0; i < count; ++i)
        words_.push_back(win32::narrow(wide[i]));
    for (std::string& word : words_)
        pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
    argc_ = count;
    argv_ = pointers_.data();
}

Utf8Console::Utf8Console(std::FILE* stream) : stream_(stream)
{
    const int fd = _fileno(stream);
    const auto handle = fd >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(fd)) : INVALID_HANDLE_VALUE;
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return; // redirected: the bytes go as they are
    static char buffer[4096];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    _setmode(fd, _O_BINARY);
    const UINT previous = GetConsoleOutputCP();
    if (previous != CP_UTF8 && SetConsoleOutputCP(CP_UTF8))
        previous_code_page_ = previous;
}

Utf8Console::~Utf8Console()
{
    std::fflush(stream_);
    if (previous_code_page_ != 0)
        SetConsoleOutputCP(previous_code_page_);
}

std::FILE* create_output(const std::string& name)
{
    // "b": no CR in front of LF, no end at 0x1A.
    return _wfopen(win32::widen(name).c_str(), L"wb");
}

namespace {

// The file's volume and index, which name it whatever path leads to it;
// false when it cannot be opened (a missing file is nobody's twin).
bool identity(const std::string& name, BY_HANDLE_FILE_INFORMATION& info)
{
    // Only the attributes are asked for: this opens a file that another
    // program holds without sharing it too.
    HANDLE file = CreateFileW(win32::widen(name).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const BOOL known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return known != FALSE;
}

} // namespace

bool names_same_file(const std::string& a, const std::string& b)
{
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    return identity(a, ia) && identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

void fail_oversized_writes()
{
    // Windows has no file-size limit that ends a process: a write beyond
    // what the disk holds fails, and the run ends with "Cannot write to
    // output file".
}

} // namespace dotweave::platform
