// TEST DOUBLE, private to these tests: stands in for the bitmap writer and
// the command line until their implementations are on main.  It writes
// every format as MSP version 1 (32-byte header, raw rows), which is all the
// converter tests read, and checks the record the way the writer does.
#include <cstdio>
#include <cstring>

#include "bitmap_writer.hpp"
#include "cli.hpp"
#include "stop.hpp"

namespace dotweave {

int msp_write_init(msp_params* p)
{
    p->flags = 0;
    if (p->file == nullptr || (p->type != 1 && p->type != 2 && p->type != -1) || p->width == 0 ||
        p->height == 0 || p->width > 32767 || p->height > 16383 || std::fseek(p->file, 0, SEEK_SET) != 0)
        return MSP_BAD_CALL;
    p->flags = MSP_OPEN;
    p->cur_row = 0;
    p->row_bytes = static_cast<std::uint16_t>((p->width + 7) / 8);
    if (p->type == -1 && p->row_bytes % 2 != 0)
        return MSP_BAD_CALL;
    std::uint8_t header[32] = {'D', 'a', 'n', 'M'};
    header[4] = p->width & 0xFF;
    header[5] = p->width >> 8;
    header[6] = p->height & 0xFF;
    header[7] = p->height >> 8;
    std::fwrite(header, 1, sizeof header, p->file);
    return std::ferror(p->file) ? MSP_WRITE_ERROR : MSP_OK;
}

int msp_write(msp_params* p, const std::uint8_t* row)
{
    if (!(p->flags & MSP_OPEN) || p->cur_row >= p->height)
        return MSP_BAD_CALL;
    std::fwrite(row, 1, p->row_bytes, p->file);
    ++p->cur_row;
    return std::ferror(p->file) ? MSP_WRITE_ERROR : MSP_OK;
}

int msp_write_end(msp_params* p)
{
    if (!(p->flags & MSP_OPEN) || p->cur_row != p->height)
        return MSP_BAD_CALL;
    p->flags = 0;
    std::fflush(p->file);
    return std::ferror(p->file) ? MSP_WRITE_ERROR : MSP_OK;
}

void pcx_put_run(std::FILE*, int, std::uint8_t) {}

void parse_options(int, char* const[], Options&, std::FILE*) { throw Stop(1); }

void usage(std::FILE*) { throw Stop(1); }

} // namespace dotweave
