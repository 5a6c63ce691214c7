// A second Windows program for the end-to-end tests: it holds a file open,
// as an editor, a viewer or a program still writing it would, until its
// standard input ends.
//
//   hold_file exclusive PATH   read and write access, shared with nobody
//   hold_file writing PATH     write access, shared with readers and writers
//
// It prints "held" once it has the file (or "failed N" with the Windows
// error), then waits.
#include <cstdio>
#include <cwchar>

#include <windows.h>

#include <shellapi.h>

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool exclusive = argv != nullptr && argc == 3 && std::wcscmp(argv[1], L"exclusive") == 0;
    if (argv == nullptr || argc != 3 || (!exclusive && std::wcscmp(argv[1], L"writing") != 0)) {
        std::fputs("usage: hold_file exclusive|writing PATH\n", stderr);
        return 2;
    }
    const DWORD access = exclusive ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE;
    const DWORD share = exclusive ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileW(argv[2], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("failed %lu\n", GetLastError());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
    return 0;
}
