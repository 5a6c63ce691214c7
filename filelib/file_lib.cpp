#include "file_lib_detail.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "console.hpp"
#include "host.hpp"

namespace inlayer {

const std::int32_t RUN_STAMP = time_of_day_hundredths();

using detail::FILL_BUFFER;
using detail::FLUSH_BUFFER;

namespace {

// Positions are 32-bit: a write that would carry the position past the
// largest one fails as a full medium, as the write to such an offset would.
constexpr std::int32_t MAX_POSITION = INT32_MAX;

FILE_CTL* assigned(FILE_REC& rec)
{
    return rec.stamp == RUN_STAMP ? rec.ctl.get() : nullptr;
}

// The checks every operation starts with: the record is assigned (-1) and
// its file is in the state the operation needs (-2).
FILE_CTL* checked_ctl(FILE_REC& rec, FILE_STATUS& status, FileState state)
{
    status = 0;
    FILE_CTL* ctl = assigned(rec);
    if (ctl == nullptr) {
        status = FS_NOT_ASSIGNED;
        return nullptr;
    }
    if (ctl->state != state) {
        status = FS_WRONG_STATE;
        return nullptr;
    }
    return ctl;
}

FILE_CTL* open_ctl(FILE_REC& rec, FILE_STATUS& status)
{
    return checked_ctl(rec, status, FileState::OPEN);
}

// open_ctl, and then a reading operation refuses a file opened for output
// (-6) and a writing one a file opened for input (-5).
FILE_CTL* reading_ctl(FILE_REC& rec, FILE_STATUS& status)
{
    FILE_CTL* ctl = open_ctl(rec, status);
    if (ctl != nullptr && ctl->mode == FileMode::OUT) {
        status = FS_READ_ON_OUT;
        return nullptr;
    }
    return ctl;
}

FILE_CTL* writing_ctl(FILE_REC& rec, FILE_STATUS& status)
{
    FILE_CTL* ctl = open_ctl(rec, status);
    if (ctl != nullptr && ctl->mode == FileMode::IN) {
        status = FS_WRITE_ON_IN;
        return nullptr;
    }
    return ctl;
}

// The mode text in any letter case; NONE for a text that names no mode.
FileMode parse_mode(std::string_view text)
{
    const auto is = [text](std::string_view name) {
        if (text.size() != name.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
            if (c != name[i])
                return false;
        }
        return true;
    };
    if (is("IN"))
        return FileMode::IN;
    if (is("OUT"))
        return FileMode::OUT;
    if (is("INOUT"))
        return FileMode::INOUT;
    return FileMode::NONE;
}

// The buffer holds changed bytes that belong in the file.  Every write-back
// (when the buffer is reused, the position leaves it, or the file is
// closed) asks this.
bool needs_write_back(const FILE_CTL& ctl)
{
    return ctl.dirty == Dirty::UPDATED && ctl.buf_count > 0 && ctl.mode != FileMode::IN;
}

host::Attr base_attr(const FILE_CTL& ctl) { return host::Attr{ctl.attr, ctl.host_bits}; }

// Writes the buffer's bytes to the file at `start`, seeking first only when
// the host pointer is not known to stand there.
FILE_STATUS write_back(FILE_CTL& ctl, std::int32_t start)
{
    if (ctl.phys_pos != start) {
        const FILE_STATUS status = host::seek(ctl.file, start);
        if (status != 0)
            return status;
    }
    ctl.phys_pos = start;
    std::size_t put = 0;
    const FILE_STATUS status =
        host::write_all(ctl.file, ctl.buffer.get(), static_cast<std::size_t>(ctl.buf_count), put);
    // After a failed write the host pointer stands somewhere in between.
    ctl.phys_pos = status == 0 ? start + ctl.buf_count : -1;
    return status;
}

// FILE_ASSIGN on a record whose file is open: its changes are written and
// it is closed as FILE_CLOSE would, so that nothing is lost silently.
void release_open_file(FILE_CTL& ctl)
{
    if (ctl.state != FileState::OPEN)
        return;
    FILE_STATUS ignored = 0;
    FLUSH_BUFFER(ctl, ignored);
    if (ctl.mode != FileMode::IN)
        host::sync_file(ctl.file);
    host::close_file(ctl.file);
    if (ctl.ro_cleared == 1)
        host::set_attr(ctl.name, base_attr(ctl), ctl.attr);
    ctl.ro_cleared = 0;
    ctl.state = FileState::CLOSE;
}

host::Access access_for(FileMode mode)
{
    switch (mode) {
    case FileMode::IN: return host::Access::read;
    case FileMode::OUT: return host::Access::create;
    default: return host::Access::update;
    }
}

} // namespace

FILE_CTL::~FILE_CTL() { host::close_file(file); }

FILE_REC::FILE_REC() = default;
FILE_REC::~FILE_REC() = default;

void FILE_ASSIGN(FILE_REC& rec, std::string_view name, std::int32_t size, FILE_STATUS& status)
{
    status = 0;
    FILE_CTL* ctl = assigned(rec);
    if (ctl != nullptr) {
        size = ctl->buf_size;
        release_open_file(*ctl);
    } else {
        if (size < 1) {
            status = FS_BAD_BUFFER_SIZE;
            return;
        }
        size = std::min(size, MAX_BUFFER_SIZE);
        const std::int64_t fixed = sizeof(FILE_CTL);
        const std::int64_t avail = host::largest_free_block();
        if (avail < fixed + 1) {
            status = FS_NO_MEMORY;
            return;
        }
        if (avail < fixed + size)
            size = static_cast<std::int32_t>(avail - fixed);
        std::unique_ptr<FILE_CTL> fresh(new (std::nothrow) FILE_CTL);
        if (fresh)
            fresh->buffer.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]());
        if (!fresh || !fresh->buffer) {
            status = FS_NO_MEMORY;
            return;
        }
        rec.ctl = std::move(fresh);
        rec.stamp = RUN_STAMP;
        ctl = rec.ctl.get();
    }

    ctl->name = std::string(name);
    ctl->buf_size = size;
    ctl->state = FileState::CLOSE;
    ctl->mode = FileMode::NONE;
    ctl->dirty = Dirty::CLEAN;
    ctl->ro_cleared = 0;
    ctl->pos = ctl->buf_index = ctl->buf_count = ctl->phys_pos = ctl->file_size = 0;

    host::Attr attr;
    if (host::get_attr(ctl->name, attr) == 0) {
        ctl->existed = 1;
        ctl->attr = attr.attr;
        ctl->host_bits = attr.host_bits;
    } else {
        ctl->existed = 0;
        ctl->attr = 0;
        ctl->host_bits = 0;
    }
}

void FILE_OPEN(FILE_REC& rec, std::string_view mode_text, FILE_STATUS& status)
{
    FILE_CTL* ctl = checked_ctl(rec, status, FileState::CLOSE);
    if (ctl == nullptr)
        return;
    const FileMode mode = parse_mode(mode_text);

    ctl->ro_cleared = 0;
    if (mode == FileMode::IN && (ctl->attr & host::ATTR_READ_ONLY) != 0) {
        status = host::set_attr(ctl->name, base_attr(*ctl), ctl->attr & ~host::ATTR_READ_ONLY);
        if (status != 0)
            return;
        ctl->ro_cleared = 1;
    }
    if (mode == FileMode::NONE) {
        status = FS_BAD_MODE;
        return;
    }

    host::OpenFile opened;
    status = host::open_file(ctl->name, access_for(mode), opened);
    // Positions are 32-bit: a larger file cannot be addressed in full, and
    // working on part of it would damage it.
    if (status == 0 && opened.size > MAX_POSITION) {
        host::close_file(opened.handle);
        status = host::DOS_TOO_LARGE;
    }
    if (status != 0) {
        // The file stays closed, so no FILE_CLOSE will put the read-only
        // attribute back: do it now.
        if (ctl->ro_cleared == 1 && host::set_attr(ctl->name, base_attr(*ctl), ctl->attr) == 0)
            ctl->ro_cleared = 0;
        return;
    }

    ctl->file = opened.handle;
    ctl->mode = mode;
    ctl->dirty = Dirty::CLEAN;
    ctl->phys_pos = 0;
    ctl->pos = 0;
    ctl->buf_count = 0;
    ctl->back_inc = 0;
    if (mode == FileMode::OUT) {
        ctl->file_size = 0;
        ctl->buf_index = 0;
        ctl->existed = 1;
    } else {
        ctl->file_size = static_cast<std::int32_t>(opened.size);
        ctl->buf_index = ctl->buf_size;
    }
    ctl->state = FileState::OPEN;
    ctl->date = opened.modified;
}

void detail::FLUSH_BUFFER(FILE_CTL& ctl, FILE_STATUS& status)
{
    status = 0;
    if (needs_write_back(ctl))
        status = write_back(ctl, ctl.pos - ctl.buf_index);
    ctl.dirty = Dirty::CLEAN;
    ctl.buf_index = 0;
    ctl.buf_count = 0;
}

void detail::FILL_BUFFER(FILE_CTL& ctl, std::int32_t wanted, FILE_STATUS& status)
{
    status = 0;
    // Reading is refused in mode OUT, so this is a file opened INOUT.
    if (needs_write_back(ctl)) {
        const std::int32_t start = ctl.pos - ctl.buf_index;
        // This write-back always seeks first.
        status = host::seek(ctl.file, start);
        if (status == 0) {
            ctl.phys_pos = start;
            status = write_back(ctl, start);
            ctl.dirty = Dirty::CLEAN;
        }
    }
    if (status != 0)
        return;
    if (ctl.pos >= ctl.file_size)
        return;

    // Reads continue at the host pointer, which stands at pos; only after a
    // failed write is its place unknown, and then it is set first.
    if (ctl.phys_pos != ctl.pos) {
        status = host::seek(ctl.file, ctl.pos);
        if (status != 0)
            return;
        ctl.phys_pos = ctl.pos;
    }
    const std::int32_t count = std::min({wanted, ctl.buf_size, MAX_POSITION - ctl.pos});
    std::size_t got = 0;
    status = host::read_some(ctl.file, ctl.buffer.get(), static_cast<std::size_t>(std::max(count, 0)), got);
    ctl.dirty = Dirty::CLEAN;
    ctl.buf_count = static_cast<std::int32_t>(got);
    ctl.phys_pos = status == 0 ? ctl.phys_pos + ctl.buf_count : -1;
    ctl.buf_index = 0;
}

void FILE_POS(FILE_REC& rec, std::int32_t p, FILE_STATUS& status)
{
    FILE_CTL* ctl = open_ctl(rec, status);
    if (ctl == nullptr)
        return;
    const std::int32_t start = ctl->pos - ctl->buf_index;
    // Inside the buffer window (its end included): no host call at all.  A
    // negative position never is, and right after FILE_OPEN the window is
    // empty and lies in front of offset 0.
    if (p >= 0 && start <= p && p <= start + ctl->buf_count) {
        ctl->buf_index = p - start;
        ctl->pos = p;
        return;
    }
    if (needs_write_back(*ctl)) {
        status = write_back(*ctl, start);
        if (status == 0)
            ctl->dirty = Dirty::CLEAN;
    }
    if (status != 0)
        return;
    status = host::seek(ctl->file, p);
    if (status != 0)
        return;
    ctl->phys_pos = p;
    ctl->pos = p;
    ctl->buf_index = 0;
    ctl->buf_count = 0;
}

std::int32_t GET_FILE_SIZE(FILE_REC& rec, FILE_STATUS& status)
{
    const FILE_CTL* ctl = open_ctl(rec, status);
    if (ctl == nullptr)
        return 0;
    return ctl->mode == FileMode::OUT ? ctl->pos : ctl->file_size;
}

std::int64_t GET_FILE_SIZE_NOW(FILE_REC& rec, FILE_STATUS& status)
{
    const FILE_CTL* ctl = open_ctl(rec, status);
    if (ctl == nullptr)
        return 0;
    std::int64_t size = 0;
    status = host::current_size(ctl->file, size);
    return status == 0 ? size : 0;
}

std::uint8_t GET_FILE_BYTE(FILE_REC& rec, FILE_STATUS& status)
{
    FILE_CTL* ctl = reading_ctl(rec, status);
    if (ctl == nullptr)
        return 0;
    if (ctl->buf_index >= ctl->buf_count) {
        FILL_BUFFER(*ctl, ctl->buf_size, status);
        if (status != 0)
            return 0;
    }
    if (ctl->buf_index < ctl->buf_count) {
        const std::uint8_t b = ctl->buffer[static_cast<std::size_t>(ctl->buf_index)];
        ++ctl->buf_index;
        ++ctl->pos;
        return b;
    }
    return 0; // end of the data
}

void PUT_FILE_BYTE(FILE_REC& rec, std::uint8_t b, FILE_STATUS& status)
{
    FILE_CTL* ctl = writing_ctl(rec, status);
    if (ctl == nullptr)
        return;
    if (ctl->pos == MAX_POSITION) {
        status = host::DOS_DISK_FULL;
        return;
    }
    if (ctl->buf_count >= ctl->buf_size || ctl->buf_index >= ctl->buf_size) {
        FLUSH_BUFFER(*ctl, status);
        if (status != 0)
            return;
    }
    ctl->buffer[static_cast<std::size_t>(ctl->buf_index)] = b;
    ++ctl->buf_index;
    ctl->buf_count = std::max(ctl->buf_count, ctl->buf_index);
    ++ctl->pos;
    ctl->dirty = Dirty::UPDATED;
}

std::string GET_FILE_STRING(FILE_REC& rec, std::int16_t n, FILE_STATUS& status)
{
    std::string result;
    FILE_CTL* ctl = reading_ctl(rec, status);
    if (ctl == nullptr)
        return result;
    std::int32_t got = 0;
    for (;;) {
        if (ctl->buf_index >= ctl->buf_count) {
            FILL_BUFFER(*ctl, ctl->buf_size, status);
            if (status != 0)
                break;
        }
        const std::int32_t k = std::max(0, std::min<std::int32_t>(n - got, ctl->buf_count - ctl->buf_index));
        result.append(reinterpret_cast<const char*>(ctl->buffer.get()) + ctl->buf_index, static_cast<std::size_t>(k));
        got += k;
        ctl->pos += k;
        ctl->buf_index += k;
        if (got >= n || ctl->pos >= ctl->file_size || k == 0)
            break;
    }
    return result;
}

void PUT_FILE_STRING(FILE_REC& rec, std::string_view s, std::int32_t n, FILE_STATUS& status)
{
    FILE_CTL* ctl = writing_ctl(rec, status);
    if (ctl == nullptr)
        return;
    n = static_cast<std::int32_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(s.size())));
    std::int32_t done = 0;
    while (done < n && status == 0) {
        if (ctl->buf_count >= ctl->buf_size || ctl->buf_index >= ctl->buf_size) {
            FLUSH_BUFFER(*ctl, status);
            if (status != 0)
                break;
        }
        if (ctl->pos == MAX_POSITION) {
            status = host::DOS_DISK_FULL;
            break;
        }
        const std::int32_t k = std::min({ctl->buf_size - ctl->buf_index, n - done, MAX_POSITION - ctl->pos});
        std::memcpy(ctl->buffer.get() + ctl->buf_index, s.data() + done, static_cast<std::size_t>(k));
        done += k;
        ctl->pos += k;
        ctl->buf_index += k;
        ctl->buf_count = std::max(ctl->buf_count, ctl->buf_index);
        ctl->dirty = Dirty::UPDATED;
    }
}

void FILE_CLOSE(FILE_REC& rec, FILE_STATUS& status)
{
    FILE_CTL* ctl = open_ctl(rec, status);
    if (ctl == nullptr)
        return;
    if (needs_write_back(*ctl)) {
        FLUSH_BUFFER(*ctl, status);
        if (status != 0)
            return;
    }
    // What was written is on the medium before the file counts as closed;
    // like a failed write-back, a failure leaves the file open.
    if (ctl->mode != FileMode::IN) {
        status = host::sync_file(ctl->file);
        if (status != 0)
            return;
    }
    status = host::close_file(ctl->file);
    ctl->file_size = 0;
    ctl->buf_index = 0;
    ctl->state = FileState::CLOSE;
    if (ctl->ro_cleared == 1) {
        // A failed close is the first error and stays the one reported.
        const FILE_STATUS restored = host::set_attr(ctl->name, base_attr(*ctl), ctl->attr);
        if (restored == 0)
            ctl->ro_cleared = 0;
        if (status == 0)
            status = restored;
    }
}

} // namespace inlayer
