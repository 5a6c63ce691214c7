#include "host.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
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

MemoryProbe current_probe = system_free_block;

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
    case EACCES:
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
    case EOVERFLOW:
        if (op == Op::seek)
            return 25;
        break;
    case EIO: return op == Op::write ? 29 : 30;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return 101;
    default: break;
    }
    return static_cast<std::int16_t>(1000 + (err > 0 && err < 30000 ? err : 0));
}

std::int16_t get_attr(const std::string& path, Attr& attr)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return dos_status(errno, Op::attr, path);
    attr.mode = st.st_mode & 07777;
    attr.attr = 0;
    if ((st.st_mode & S_IWUSR) == 0)
        attr.attr |= ATTR_READ_ONLY;
    if (S_ISDIR(st.st_mode))
        attr.attr |= ATTR_DIRECTORY;
    return 0;
}

std::int16_t set_attr(const std::string& path, const Attr& base, std::uint16_t attr)
{
    mode_t mode = base.mode;
    if (attr & ATTR_READ_ONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR);
    else
        mode |= S_IWUSR;
    if (chmod(path.c_str(), mode) != 0)
        return dos_status(errno, Op::attr, path);
    return 0;
}

IoCounts& io_counts()
{
    static IoCounts counts;
    return counts;
}

std::int16_t seek(int fd, std::int32_t offset)
{
    ++io_counts().seeks;
    if (offset < 0)
        return dos_status(EINVAL, Op::seek);
    if (lseek(fd, offset, SEEK_SET) < 0)
        return dos_status(errno, Op::seek);
    return 0;
}

std::int16_t read_some(int fd, std::uint8_t* data, std::size_t n, std::size_t& got)
{
    ++io_counts().reads;
    got = 0;
    while (got < n) {
        const ssize_t r = read(fd, data + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return dos_status(errno, Op::read);
        }
        if (r == 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    return 0;
}

std::int16_t write_all(int fd, const std::uint8_t* data, std::size_t n, std::size_t& put)
{
    ++io_counts().writes;
    put = 0;
    while (put < n) {
        const ssize_t r = write(fd, data + put, n - put);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return dos_status(errno, Op::write);
        }
        if (r == 0)
            return dos_status(ENOSPC, Op::write);
        put += static_cast<std::size_t>(r);
    }
    return 0;
}

std::int64_t largest_free_block() { return current_probe(); }

MemoryProbe set_memory_probe(MemoryProbe probe)
{
    const MemoryProbe previous = current_probe;
    current_probe = probe != nullptr ? probe : system_free_block;
    return previous;
}

std::int64_t system_free_block()
{
    std::int64_t avail = -1;
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, meminfo) != nullptr) {
            long long kib = 0;
            if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
                avail = kib * 1024;
                break;
            }
        }
        std::fclose(meminfo);
    }
    if (avail < 0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES);
        const long page_size = sysconf(_SC_PAGESIZE);
        avail = pages > 0 && page_size > 0 ? static_cast<std::int64_t>(pages) * page_size : 0;
    }
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            limit.rlim_cur < static_cast<rlim_t>(avail))
            avail = static_cast<std::int64_t>(limit.rlim_cur);
    }
    return avail;
}

} // namespace inlayer::host
