// The file library's host services on POSIX.
//
// Host errors (errno) become DOS status numbers so:
//
//   EINVAL (sync)               1  the file system cannot make a regular
//                                  file durable
//   ENOENT                      2  file not found; 3 when a directory on
//                                  the way to it is missing
//   ENOTDIR, ENAMETOOLONG,
//   ELOOP                       3  path not found
//   EMFILE, ENFILE              4  too many open files
//   EACCES, EPERM, EROFS,
//   EISDIR, ETXTBSY, EBUSY      5  access denied (read-only file,
//                                  directory, no permission)
//   EBADF                       6  wrong file handle
//   ENOMEM                      8  not enough memory
//   ENXIO, ENODEV               15 wrong device (also a FIFO or device
//                                  where a file is needed)
//   ESPIPE, EINVAL (seek),
//   EOVERFLOW (seek)            25 seek error
//   EIO                         29 on a write, a sync or a close (which
//                                  reports delayed writes), 30 on a read
//                                  or anything else
//   EAGAIN, EACCES (lock)       32 the file is locked by another program
//   ENOSPC, EDQUOT, EFBIG       101 disk full (a write that made no progress
//                                  counts as this too, as it did on DOS)
//   EOVERFLOW (open)            107 the file is too large for 32-bit
//                                  positions (2 GiB or more)
//   anything else               1000 + errno
//
// The read-only attribute is the owner's write permission missing.  Locks
// are POSIX record locks on the whole file: shared for mode IN, exclusive
// otherwise.
#include "host.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace inlayer::host {

namespace {

// A missing file is DOS error 2, a missing directory on its path error 3.
bool parent_directory_exists(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return true; // the current directory
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat st{};
    return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A call interrupted by a signal before it did anything is made again.
template <typename Call>
auto retry(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Takes a lock on the whole file, shared or exclusive.  Locks that belong
// to the open file (not to the process) are used where the host has them:
// they also keep two opens of the same file within one program apart.
int try_lock(int fd, bool exclusive)
{
    struct flock lock{};
    lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however long the file grows
#ifdef F_OFD_SETLK
    const int r = retry([&] { return fcntl(fd, F_OFD_SETLK, &lock); });
    if (r == 0 || errno != EINVAL)
        return r;
    // A kernel without them: the process's own locks.
#endif
    return retry([&] { return fcntl(fd, F_SETLK, &lock); });
}

// try_lock, again and again while another program holds a lock, for up
// to lock_wait().  A DOS status.
std::int16_t lock_whole_file(int fd, bool exclusive)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point give_up = Clock::now() + lock_wait();
    for (;;) {
        if (try_lock(fd, exclusive) == 0)
            return 0;
        const int err = errno;
        if ((err != EAGAIN && err != EACCES) || Clock::now() >= give_up)
            return dos_status(err, Op::lock);
        std::this_thread::sleep_for(LOCK_RETRY);
    }
}

// Closes a descriptor that is given up after an error; the error reported
// is the first one.
std::int16_t give_up(int fd, std::int16_t status)
{
    close(fd);
    return status;
}

// A descriptor as the library holds it, and back.
Handle as_handle(int fd) { return static_cast<Handle>(fd); }
int as_fd(Handle file) { return static_cast<int>(file); }

LocalTime local_time(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    LocalTime out;
    out.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    out.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    out.day = static_cast<std::uint16_t>(local.tm_mday);
    out.hour = static_cast<std::uint16_t>(local.tm_hour);
    out.minute = static_cast<std::uint16_t>(local.tm_min);
    out.second = static_cast<std::uint16_t>(local.tm_sec);
    return out;
}

} // namespace

std::int16_t dos_status(int err, Op op, const std::string& path)
{
    switch (err) {
    case 0: return 0;
    case ENOENT: return (op == Op::open || op == Op::attr) && !parent_directory_exists(path) ? 3 : 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES: return op == Op::lock ? 32 : 5;
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case ENXIO:
    case ENODEV: return 15;
    case ESPIPE: return 25;
    case EINVAL:
        if (op == Op::seek)
            return 25;
        if (op == Op::sync) // the file system cannot make the file durable
            return 1;
        break;
    case EOVERFLOW:
        if (op == Op::seek)
            return 25;
        if (op == Op::open)
            return 107;
        break;
    case EAGAIN:
        if (op == Op::lock)
            return 32;
        break;
    case EIO: return op == Op::write || op == Op::sync || op == Op::close ? 29 : 30;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    default: break;
    }
    return static_cast<std::int16_t>(1000 + (err > 0 && err < 30000 ? err : 0));
}

std::string_view unknown_error_text()
{
    return "Fehler unbekannt (siehe Systemhandbuch; Nummern ab 1000: errno + 1000)";
}

std::int16_t get_attr(const std::string& path, Attr& attr)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return dos_status(errno, Op::attr, path);
    attr.host_bits = st.st_mode & 07777;
    attr.attr = 0;
    if ((st.st_mode & S_IWUSR) == 0)
        attr.attr |= ATTR_READ_ONLY;
    if (S_ISDIR(st.st_mode))
        attr.attr |= ATTR_DIRECTORY;
    return 0;
}

std::int16_t set_attr(const std::string& path, const Attr& base, std::uint16_t attr)
{
    mode_t mode = static_cast<mode_t>(base.host_bits);
    if (attr & ATTR_READ_ONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR);
    else
        mode |= S_IWUSR;
    if (chmod(path.c_str(), mode) != 0)
        return dos_status(errno, Op::attr, path);
    return 0;
}

std::int16_t open_file(const std::string& path, Access access, OpenFile& file)
{
    file = OpenFile{};
    // Without blocking: opening a FIFO or a terminal may wait for the other
    // side.  Writes to a device in mode OUT block as usual afterwards.
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
    bool created = false;
    int fd = retry([&] { return open(path.c_str(), flags); });
    if (fd < 0 && errno == ENOENT && access == Access::create) {
        fd = retry([&] { return open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        created = fd >= 0;
    }
    if (fd < 0)
        return dos_status(errno, Op::open, path);

    struct stat st{};
    if (retry([&] { return fstat(fd, &st); }) != 0)
        return give_up(fd, dos_status(errno, Op::open, path));
    const bool regular = S_ISREG(st.st_mode);
    if (!regular && access != Access::create)
        return give_up(fd, dos_status(ENODEV, Op::open, path));
    if (access != Access::read && !created && (st.st_mode & S_IWUSR) == 0)
        return give_up(fd, dos_status(EACCES, Op::open, path));
    if (retry([&] { return fcntl(fd, F_SETFL, 0); }) != 0)
        return give_up(fd, dos_status(errno, Op::open, path));

    if (regular) {
        const std::int16_t locked = lock_whole_file(fd, access != Access::read);
        if (locked != 0)
            return give_up(fd, locked);
        if (access == Access::create && st.st_size != 0 && retry([&] { return ftruncate(fd, 0); }) != 0)
            return give_up(fd, dos_status(errno, Op::open, path));
        // The size as it is now that no other program that locks can
        // change it.
        if (retry([&] { return fstat(fd, &st); }) != 0)
            return give_up(fd, dos_status(errno, Op::open, path));
    }
    file.handle = as_handle(fd);
    file.size = regular ? static_cast<std::int64_t>(st.st_size) : 0;
    file.modified = local_time(st.st_mtime);
    return 0;
}

void fail_oversized_writes() { std::signal(SIGXFSZ, SIG_IGN); }

std::int16_t sync_file(Handle file)
{
    if (retry([&] { return fsync(as_fd(file)); }) == 0)
        return 0;
    // EINVAL: a device or FIFO written in mode OUT keeps nothing to sync.
    // A regular file whose file system cannot sync it is not durable, and
    // is reported like any other failure.
    const int error = errno;
    struct stat st {};
    if (error == EINVAL && fstat(as_fd(file), &st) == 0 && !S_ISREG(st.st_mode))
        return 0;
    return dos_status(error, Op::sync);
}

std::int16_t close_file(Handle& file)
{
    if (file == NO_HANDLE)
        return 0;
    const int r = close(as_fd(file));
    file = NO_HANDLE;
    // Never closed again: after EINTR the descriptor is gone as well, and
    // what was written was made durable before.
    if (r != 0 && errno != EINTR)
        return dos_status(errno, Op::close);
    return 0;
}

std::int16_t current_size(Handle file, std::int64_t& size)
{
    struct stat st{};
    if (retry([&] { return fstat(as_fd(file), &st); }) != 0)
        return dos_status(errno, Op::read);
    size = static_cast<std::int64_t>(st.st_size);
    return 0;
}

std::int16_t seek(Handle file, std::int32_t offset)
{
    ++io_counts().seeks;
    if (offset < 0)
        return dos_status(EINVAL, Op::seek);
    if (retry([&] { return lseek(as_fd(file), offset, SEEK_SET); }) < 0)
        return dos_status(errno, Op::seek);
    return 0;
}

std::int16_t read_some(Handle file, std::uint8_t* data, std::size_t n, std::size_t& got)
{
    ++io_counts().reads;
    got = 0;
    while (got < n) {
        const ssize_t r = retry([&] { return read(as_fd(file), data + got, n - got); });
        if (r < 0)
            return dos_status(errno, Op::read);
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

std::int16_t write_all(Handle file, const std::uint8_t* data, std::size_t n, std::size_t& put)
{
    ++io_counts().writes;
    put = 0;
    while (put < n) {
        const ssize_t r = retry([&] { return write(as_fd(file), data + put, n - put); });
        if (r < 0)
            return dos_status(errno, Op::write);
        if (r == 0)
            return dos_status(ENOSPC, Op::write);
        put += static_cast<std::size_t>(r);
    }
    return 0;
}

// The memory the kernel reports as available (MemAvailable), bounded by
// what the address-space and data-size limits of this process leave.
std::int64_t system_free_block()
{
    // Read with plain calls into a buffer on the stack: the report of
    // memory run out asks this too.
    const auto read_proc = [](const char* path, char (&text)[4096]) {
        std::size_t size = 0;
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ssize_t r = 0;
            while (size + 1 < sizeof text && (r = read(fd, text + size, sizeof text - 1 - size)) > 0)
                size += static_cast<std::size_t>(r);
            close(fd);
        }
        text[size] = '\0';
        return size > 0;
    };
    char text[4096];

    std::int64_t avail = -1;
    if (read_proc("/proc/meminfo", text))
        if (const char* line = std::strstr(text, "MemAvailable:"))
            avail = std::strtoll(line + std::strlen("MemAvailable:"), nullptr, 10) * 1024;
    const long page_size = sysconf(_SC_PAGESIZE);
    if (avail < 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        avail = pages > 0 && page_size > 0 ? static_cast<std::int64_t>(pages) * page_size : 0;
    }

    // What the limits leave: the address space and the data segment in
    // use now (the first and sixth figure of statm, in pages) count
    // against them.
    std::int64_t in_use[2] = {0, 0};
    if (read_proc("/proc/self/statm", text)) {
        char* next = text;
        long long figures[6] = {};
        for (long long& figure : figures)
            figure = std::strtoll(next, &next, 10);
        in_use[0] = static_cast<std::int64_t>(figures[0]) * page_size;
        in_use[1] = static_cast<std::int64_t>(figures[5]) * page_size;
    }
    const int resources[2] = {RLIMIT_AS, RLIMIT_DATA};
    for (int i = 0; i < 2; ++i) {
        rlimit limit{};
        if (getrlimit(resources[i], &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            continue;
        const std::int64_t cap = limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX
                                                                                 : static_cast<std::int64_t>(limit.rlim_cur);
        avail = std::min(avail, std::max<std::int64_t>(cap - in_use[i], 0));
    }
    return avail;
}

} // namespace inlayer::host
