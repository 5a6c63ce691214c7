// The file library's host services on Windows.
//
// Files are opened by their UTF-8 names turned into UTF-16 (CreateFileW),
// always as raw bytes: nothing translates line ends or stops at 0x1A.  What
// DOS did with its share modes, Windows still does: mode IN shares the file
// with other readers (FILE_SHARE_READ), INOUT and OUT share it with nobody.
// A file that another program holds so is tried again every LOCK_RETRY for
// up to lock_wait(), then refused with the sharing violation (32).  The
// read-only attribute is the file's own FILE_ATTRIBUTE_READONLY, as on DOS.
//
// Windows error numbers (GetLastError) are the DOS numbers for everything
// DOS knew; the newer ones join them:
//
//   ERROR_INVALID_FUNCTION                    1   wrong function
//   ERROR_FILE_NOT_FOUND                      2   file not found
//   ERROR_PATH_NOT_FOUND, ERROR_BAD_PATHNAME,
//   ERROR_DIRECTORY,
//   ERROR_FILENAME_EXCED_RANGE,
//   ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME     3   path not found
//   ERROR_TOO_MANY_OPEN_FILES                 4   too many open files
//   ERROR_ACCESS_DENIED, ERROR_INVALID_NAME,
//   ERROR_USER_MAPPED_FILE                    5   access denied (read-only
//                                                 file, directory, a wrong
//                                                 name such as "plot?.pcl",
//                                                 a file another program
//                                                 maps)
//   ERROR_INVALID_HANDLE                      6   wrong file handle
//   ERROR_NOT_ENOUGH_MEMORY, ERROR_OUTOFMEMORY 8  not enough memory
//   ERROR_INVALID_DRIVE, ERROR_PIPE_BUSY      15  wrong drive or device
//                                                 (also a pipe or device
//                                                 where a file is needed)
//   ERROR_WRITE_PROTECT                       19  write-protected medium
//   ERROR_BAD_UNIT                            20  unknown unit
//   ERROR_NOT_READY                           21  drive not ready
//   ERROR_SEEK, ERROR_NEGATIVE_SEEK,
//   ERROR_SEEK_ON_DEVICE                      25  seek error
//   ERROR_SECTOR_NOT_FOUND                    27  sector not found
//   ERROR_WRITE_FAULT                         29  write fault
//   ERROR_READ_FAULT                          30  read fault
//   ERROR_CRC, ERROR_GEN_FAILURE,
//   ERROR_IO_DEVICE                           29 on a write, a sync or a
//                                                 close, 30 otherwise
//   ERROR_SHARING_VIOLATION,
//   ERROR_LOCK_VIOLATION                      32  another program holds
//                                                 the file
//   ERROR_HANDLE_DISK_FULL, ERROR_DISK_FULL,
//   ERROR_DISK_QUOTA_EXCEEDED,
//   ERROR_FILE_TOO_LARGE                      101 disk full (a write that
//                                                 made no progress too)
//   anything else                             1000 + the Windows number
#include "host.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <thread>

#include <windows.h>

namespace inlayer::host {

namespace {

HANDLE as_win32(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle as_handle(HANDLE file) { return reinterpret_cast<Handle>(file); }

// A name in UTF-16 for one call: on the stack when it is short, as nearly
// every name is, so that the calls take no memory; a longer one on the
// heap.  Nothing throws: when not even that memory can be had the call
// fails with DOS error 8 (and FILE_OPEN, say, puts back what it changed).
class WideName {
public:
    explicit WideName(const std::string& path) noexcept
    {
        const int bytes = static_cast<int>(path.size());
        const int units = bytes == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, path.data(), bytes, nullptr, 0);
        wchar_t* text = local_;
        if (units >= static_cast<int>(std::size(local_))) {
            heap_.reset(new (std::nothrow) wchar_t[static_cast<std::size_t>(units) + 1]);
            text = heap_.get();
        }
        if (text == nullptr)
            return;
        if (units > 0)
            MultiByteToWideChar(CP_UTF8, 0, path.data(), bytes, text, units);
        text[units] = L'\0';
        text_ = text;
    }
    WideName(const WideName&) = delete;
    WideName& operator=(const WideName&) = delete;

    // Null when memory ran out.
    const wchar_t* c_str() const { return text_; }

private:
    wchar_t local_[MAX_PATH + 1];
    std::unique_ptr<wchar_t[]> heap_;
    const wchar_t* text_ = nullptr;
};

constexpr std::int16_t DOS_NO_MEMORY = 8;

// Newer than the headers of some compilers.
constexpr int QUOTA_EXCEEDED = 1295; // ERROR_DISK_QUOTA_EXCEEDED

LocalTime local_time(const FILETIME& when)
{
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    LocalTime out;
    // The zone's rule for that day, not today's offset.
    if (!FileTimeToSystemTime(&when, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        return out;
    out.year = local.wYear;
    out.month = local.wMonth;
    out.day = local.wDay;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    return out;
}

// Closes a handle that is given up after an error; the error reported is
// the first one.
std::int16_t give_up(HANDLE file, std::int16_t status)
{
    CloseHandle(file);
    return status;
}

// The attributes that SetFileAttributesW takes; the others (directory,
// compressed, sparse ...) belong to the file system.
constexpr DWORD SETTABLE_ATTRIBUTES = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                                      FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

// The DOS attribute byte: read-only, hidden, system, volume, directory,
// archive, as Windows keeps them in its low bits.
constexpr DWORD DOS_ATTRIBUTES = 0x3F;

} // namespace

std::int16_t dos_status(int err, Op op, const std::string&)
{
    switch (err) {
    case ERROR_SUCCESS: return 0;
    case ERROR_INVALID_FUNCTION: return 1;
    case ERROR_FILE_NOT_FOUND: return 2;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return 3;
    case ERROR_TOO_MANY_OPEN_FILES: return 4;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_NAME: // "falscher Name", as the report's text says
    case ERROR_USER_MAPPED_FILE: return 5;
    case ERROR_INVALID_HANDLE: return 6;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return 8;
    case ERROR_INVALID_DRIVE:
    case ERROR_PIPE_BUSY: return 15; // a pipe, and no file at all
    case ERROR_WRITE_PROTECT: return 19;
    case ERROR_BAD_UNIT: return 20;
    case ERROR_NOT_READY: return 21;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_SEEK_ON_DEVICE: return 25;
    case ERROR_SECTOR_NOT_FOUND: return 27;
    case ERROR_WRITE_FAULT: return 29;
    case ERROR_READ_FAULT: return 30;
    case ERROR_CRC:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE: return op == Op::write || op == Op::sync || op == Op::close ? 29 : 30;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return 32;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE: return 101;
    default: break;
    }
    return static_cast<std::int16_t>(1000 + (err > 0 && err < 30000 ? err : 0));
}

std::string_view unknown_error_text()
{
    return "Fehler unbekannt (siehe Systemhandbuch; Nummern ab 1000: Windows-Fehlernummer + 1000)";
}

std::int16_t get_attr(const std::string& path, Attr& attr)
{
    const WideName name(path);
    if (name.c_str() == nullptr)
        return DOS_NO_MEMORY;
    const DWORD bits = GetFileAttributesW(name.c_str());
    if (bits == INVALID_FILE_ATTRIBUTES)
        return dos_status(static_cast<int>(GetLastError()), Op::attr, path);
    attr.host_bits = bits;
    attr.attr = static_cast<std::uint16_t>(bits & DOS_ATTRIBUTES);
    return 0;
}

std::int16_t set_attr(const std::string& path, const Attr& base, std::uint16_t attr)
{
    const WideName name(path);
    if (name.c_str() == nullptr)
        return DOS_NO_MEMORY;
    DWORD bits = base.host_bits & SETTABLE_ATTRIBUTES;
    if (attr & ATTR_READ_ONLY)
        bits |= FILE_ATTRIBUTE_READONLY;
    else
        bits &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (!SetFileAttributesW(name.c_str(), bits != 0 ? bits : FILE_ATTRIBUTE_NORMAL))
        return dos_status(static_cast<int>(GetLastError()), Op::attr, path);
    return 0;
}

std::int16_t open_file(const std::string& path, Access access, OpenFile& file)
{
    file = OpenFile{};
    const WideName name(path);
    if (name.c_str() == nullptr)
        return DOS_NO_MEMORY;
    // Readers share the file with readers; a writer shares it with nobody.
    const bool reading = access == Access::read;
    const DWORD wanted = reading ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD share = reading ? FILE_SHARE_READ : 0;
    // OUT cuts an existing file only once it holds it (below).
    const DWORD disposition = access == Access::create ? OPEN_ALWAYS : OPEN_EXISTING;

    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up_at = Clock::now() + lock_wait();
    HANDLE h = INVALID_HANDLE_VALUE;
    for (;;) {
        h = CreateFileW(name.c_str(), wanted, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            break;
        const DWORD err = GetLastError();
        if ((err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) || Clock::now() >= give_up_at)
            return dos_status(static_cast<int>(err), Op::open, path);
        std::this_thread::sleep_for(LOCK_RETRY);
    }

    // Opening a pipe or a device does not wait on Windows; only a file on a
    // disk can be read again and positioned.
    const bool regular = GetFileType(h) == FILE_TYPE_DISK;
    if (!regular && access != Access::create)
        return give_up(h, dos_status(ERROR_INVALID_DRIVE, Op::open, path));

    if (regular) {
        // Windows itself refuses to write a read-only file; a server or an
        // emulator that lets an administrator do it anyway must not, and
        // OUT must never cut such a file.
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h, &info))
            return give_up(h, dos_status(static_cast<int>(GetLastError()), Op::open, path));
        if (!reading && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
            return give_up(h, dos_status(ERROR_ACCESS_DENIED, Op::open, path));
        if (access == Access::create) {
            LARGE_INTEGER zero{};
            if (!SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(h))
                return give_up(h, dos_status(static_cast<int>(GetLastError()), Op::open, path));
        }
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h, &size))
            return give_up(h, dos_status(static_cast<int>(GetLastError()), Op::open, path));
        file.size = size.QuadPart;
        FILETIME written{};
        if (GetFileTime(h, nullptr, nullptr, &written))
            file.modified = local_time(written);
    }
    file.handle = as_handle(h);
    return 0;
}

void fail_oversized_writes()
{
    // Windows has no file-size limit that ends a process: a write beyond
    // what the disk holds fails with ERROR_DISK_FULL, a full medium (101).
}

std::int16_t sync_file(Handle file)
{
    // A device written in mode OUT keeps nothing to make durable.
    if (GetFileType(as_win32(file)) != FILE_TYPE_DISK)
        return 0;
    if (!FlushFileBuffers(as_win32(file)))
        return dos_status(static_cast<int>(GetLastError()), Op::sync);
    return 0;
}

std::int16_t close_file(Handle& file)
{
    if (file == NO_HANDLE)
        return 0;
    const BOOL closed = CloseHandle(as_win32(file));
    const DWORD err = GetLastError();
    file = NO_HANDLE;
    if (!closed)
        return dos_status(static_cast<int>(err), Op::close);
    return 0;
}

std::int16_t current_size(Handle file, std::int64_t& size)
{
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(as_win32(file), &now))
        return dos_status(static_cast<int>(GetLastError()), Op::read);
    size = now.QuadPart;
    return 0;
}

std::int16_t seek(Handle file, std::int32_t offset)
{
    ++io_counts().seeks;
    if (offset < 0)
        return dos_status(ERROR_NEGATIVE_SEEK, Op::seek);
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    if (!SetFilePointerEx(as_win32(file), to, nullptr, FILE_BEGIN))
        return dos_status(static_cast<int>(GetLastError()), Op::seek);
    return 0;
}

std::int16_t read_some(Handle file, std::uint8_t* data, std::size_t n, std::size_t& got)
{
    ++io_counts().reads;
    got = 0;
    while (got < n) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - got, 1u << 30));
        DWORD r = 0;
        if (!ReadFile(as_win32(file), data + got, want, &r, nullptr)) {
            const DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            return dos_status(static_cast<int>(err), Op::read);
        }
        if (r == 0)
            break;
        got += r;
    }
    return 0;
}

std::int16_t write_all(Handle file, const std::uint8_t* data, std::size_t n, std::size_t& put)
{
    ++io_counts().writes;
    put = 0;
    while (put < n) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n - put, 1u << 30));
        DWORD w = 0;
        if (!WriteFile(as_win32(file), data + put, want, &w, nullptr))
            return dos_status(static_cast<int>(GetLastError()), Op::write);
        if (w == 0)
            return DOS_DISK_FULL;
        put += w;
    }
    return 0;
}

// The least of the physical memory available now, the commit charge that
// may still be taken, and the address space this process has left.
std::int64_t system_free_block()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status))
        return 0;
    const DWORDLONG least = std::min({status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual});
    return least > static_cast<DWORDLONG>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(least);
}

} // namespace inlayer::host
