// The row store: image size and limits, polarity, the band budget, buffers
// passed on, rows written in order, progress, and the writer's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "interpreter.hpp"
#include "row_store.hpp"
#include "row_store_detail.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

using detail::check_writer;

using test::bytes;
using test::esc;
using test::raster;

// A page whose first line holds a byte 0x80 at x 0 and another at x dots
// (so the image is x + 9 wide), followed by rows of one byte each, one per
// output row.
std::string page(int x, const std::vector<int>& more_rows)
{
    // The far byte covers columns x to x + 7, and one blank column follows. The height is the
    // first line, plus one per entry of more_rows, plus a blank row below, so page(0, {}) is 9 by
    // 2.
    std::string pcl = esc("* r 0 A") + esc("* b " + std::to_string(x) + " X") + raster(bytes({0x80})) +
                      esc("* p 0 Y") + raster(bytes({0x80}));
    for (int b : more_rows)
        pcl += raster(bytes({b}));
    return pcl + esc("* r B");
}

// Row r gets 0x80 >> (r % 8), a single dot at column r % 8. Row 1 gets 0x40, row 7 gets 0x01, and
// row 8 wraps back to 0x80, which lets ManyPassesWriteEveryRowInOrder check that each row landed
// in its place.
std::vector<int> row_bytes_cycle(int n)
{
    std::vector<int> out;
    for (int r = 1; r <= n; ++r)
        out.push_back(0x80 >> (r % 8));
    return out;
}

// The passes run step by step on a PCL text.
struct Stage {
    test::Console console;
    Converter conv;
    std::string pcl;

    // The input reads from the bytes of pcl, a member, so they stay in place for the life of the
    // Stage. The output goes to a scratch stream that the destructor closes.
    explicit Stage(std::string text, Options options = test::msp1()) : pcl(std::move(text))
    {
        conv.options = options;
        conv.console = console.file();
        conv.in.open_memory(reinterpret_cast<const std::uint8_t*>(pcl.data()), pcl.size());
        conv.out = scratch::stream();
    }
    ~Stage()
    {
        if (conv.out != nullptr)
            std::fclose(conv.out);
    }
    // The first run_pass goes through the page, image_setup sizes the row store from it, and the
    // second run_pass marks each row with graphics as ROW_NEEDED. That is the state the band tests
    // count before calling flush_rows.
    void measure_and_mark()
    {
        conv.interp.pass_no = 1;
        run_pass(conv);
        image_setup(conv);
        run_pass(conv);
    }
    int count(std::uint8_t state) const
    {
        const RowStore& rows = conv.rows;
        return static_cast<int>(std::count(rows.row_state.get(), rows.row_state.get() + rows.params.height, state));
    }
    // The addresses are compared by identity: seeing the same pointers across passes shows that
    // buffers were handed on rather than freshly allocated.
    std::set<const std::uint8_t*> ready_buffers() const
    {
        std::set<const std::uint8_t*> out;
        for (std::size_t r = 0; r < conv.rows.params.height; ++r)
            if (conv.rows.row_state[r] == ROW_READY)
                out.insert(conv.rows.row_buffer[r].get());
        return out;
    }
};

TEST(RowStore, NoGraphicsGivesTwoByTwoBlankImage)
{
    // Without any raster data the image still comes out 2 by 2; each row is one byte of 0xFF,
    // blank in normal polarity.
    test::Result r = test::convert_memory(esc("E") + "text\r\n" + esc("& a 720 V") + "\f", test::msp1(false));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "Pass 1\nPass 2\n"); // no drawing pass
    EXPECT_EQ(r.passes, 2);
    EXPECT_EQ(r.image.width, 2);
    EXPECT_EQ(r.image.height, 2);
    EXPECT_EQ(r.image.rows, (std::vector<test::Bytes>{{0xFF}, {0xFF}}));
}

TEST(RowStore, OneBlankColumnAndRowBeyondTheGraphics)
{
    test::Result r = test::convert_memory(page(0, {}));
    ASSERT_EQ(r.status, 0);
    // Eight dots of the byte plus one blank column make 9; one drawn row plus one blank row make
    // 2.
    EXPECT_EQ(r.image.width, 9);
    EXPECT_EQ(r.image.height, 2);
}

TEST(RowStore, Polarity)
{
    // Row 0 drawn, row 1 marked by an empty row but never drawn into,
    // row 2 without graphics.  The padding bits follow the row's polarity.
    const std::string pcl = esc("* r 0 A") + raster(bytes({0x81})) + esc("* b 0 W") + esc("* p +1 Y") + esc("* r B");
    struct {
        bool reversed;
        std::vector<test::Bytes> rows;
    } cases[] = {
        {false, {{0x7E, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}}},
        {true, {{0x81, 0x00}, {0x00, 0x00}, {0x00, 0x00}}},
    };
    // In normal polarity a dot is a 0 bit, so 0x81 is stored as 0x7E and every blank bit is 1.
    // Reversed, 0x81 is stored as it is and blank bits are 0.
    for (const auto& c : cases) {
        Options o = test::msp1();
        o.white_on_black = c.reversed;
        test::Result r = test::convert_memory(pcl, o);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.image.rows, c.rows);
    }
}

TEST(RowStore, SizeLimits)
{
    // page(32758) is 32767 wide and accepted, while page(32759) is 32768 and refused. A row at
    // 16381 makes 16383 rows and passes; 16382 makes 16384. The 32-bit case shows the sizes
    // reported uncut: rows from -4000000 to 4000000 plus the blank make 8000002, and x 8000000
    // makes 8000009. With -w the width rounds up to 16, so 9 becomes 16 and 32752 stays, but 32753
    // becomes 32768, which msp_write_init refuses; PCX output is refused at the same width.
    struct {
        const char* name;
        std::string pcl;
        bool width16;
        std::int16_t format;
        const char* message; // null: accepted
        int width, height;
    } cases[] = {
        {"widest", page(32758, {}), false, 1, nullptr, 32767, 2},
        {"too wide", page(32759, {}), false, 1, "Graphics image too large (32768x2)", 0, 0},
        {"tallest", page(0, {}) + esc("* r 0 A") + esc("* p 16381 Y") + raster("x"), false, 1, nullptr, 9, 16383},
        {"too tall", page(0, {}) + esc("* r 0 A") + esc("* p 16382 Y") + raster("x"), false, 1,
         "Graphics image too large (9x16384)", 0, 0},
        {"both, as 32-bit numbers", esc("* r 0 A") + esc("* p -4000000 Y") + raster("x") + esc("* p 4000000 Y") +
                                        esc("* b 8000000 X") + raster("x"),
         false, 1, "Graphics image too large (8000009x8000002)", 0, 0},
        {"-w widens", page(0, {}), true, 1, nullptr, 16, 2},
        {"-w widens past the limit", page(32744, {}), true, 1, "Unexpected error returned by msp_write_init", 0, 0},
        {"PCX widens past the limit", page(32744, {}), false, -1, "Unexpected error returned by msp_write_init", 0, 0},
        {"-w at the limit", page(32743, {}), true, 1, nullptr, 32752, 2},
        {"rows that reach backwards", esc("* t -150 R") + esc("* r 0 A") + raster("x"), false, 1, nullptr, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = test::msp1();
        o.width16 = c.width16;
        o.out_format = c.format;
        test::Result r = test::convert_memory(c.pcl, o);
        if (c.message != nullptr) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.console, std::string("\n*** ") + c.message + "\n");
            // Refused before anything was written.
            EXPECT_TRUE(r.file.empty());
        } else {
            ASSERT_EQ(r.status, 0) << r.console;
            ASSERT_GE(r.file.size(), 8u);
            // The writer puts width and height little-endian at header bytes 4 to 7.
            EXPECT_EQ(r.file[4] | r.file[5] << 8, c.width);
            EXPECT_EQ(r.file[6] | r.file[7] << 8, c.height);
        }
    }
}

TEST(RowStore, BudgetLimitsTheBand)
{
    struct {
        int x;            // the image is x + 9 dots wide
        int rows;         // rows with graphics
        int band;         // buffers in the first band
    } cases[] = {
        {32758, 300, 97},    // 4096 bytes a row
        {3191, 1200, 999},   // 400 bytes a row
        {0, 3000, 3000},     // 2 bytes a row: every row fits
    };
    // First case: 32767 dots need 4096 bytes a row, and 97 buffers take 397312 bytes. Second case:
    // 3200 dots need 400 bytes, and 999 buffers take 399600. The band stays under ROW_BUDGET, as
    // asserted below.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // c.rows - 1 extra lines plus the first give c.rows rows with graphics; the blank row
        // below is not counted.
        Stage s(page(c.x, row_bytes_cycle(c.rows - 1)));
        s.measure_and_mark();
        EXPECT_EQ(s.count(ROW_NEEDED), c.rows);
        // The first flush_rows gives buffers to the first band of needed rows and returns true
        // while rows remain to be written; the rest stay ROW_NEEDED for later passes.
        EXPECT_TRUE(flush_rows(s.conv));
        EXPECT_EQ(s.count(ROW_READY), c.band);
        EXPECT_EQ(s.count(ROW_NEEDED), c.rows - c.band);
        EXPECT_LT(c.band * s.conv.rows.params.row_bytes, ROW_BUDGET);
        EXPECT_EQ(s.conv.rows.next_row, 0); // the top row waits to be drawn
    }
}

TEST(RowStore, LaterStepsPassTheBuffersOn)
{
    // 300 graphic rows at 4096 bytes each make bands of 97, 97, 97 and 9.
    Stage s(page(32758, row_bytes_cycle(299)));
    s.measure_and_mark();
    ASSERT_TRUE(flush_rows(s.conv));
    const auto band = s.ready_buffers();
    ASSERT_EQ(band.size(), 97u);
    int steps = 1;
    for (;;) {
        s.conv.interp.pass_no++; // a drawing pass that drew nothing
        // Each later call writes the rows drawn so far, in order, and hands their buffers on to
        // the next needed rows; false means every row is out.
        const bool more = flush_rows(s.conv);
        ++steps;
        if (!more)
            break;
        const auto next = s.ready_buffers();
        // Only buffers of written rows, no new ones.
        EXPECT_TRUE(std::includes(band.begin(), band.end(), next.begin(), next.end()));
        // Every row before the next one to write is out (the blank one
        // keeps its state); no row after it is.
        const auto* state = s.conv.rows.row_state.get();
        const std::uint32_t next_row = s.conv.rows.next_row;
        EXPECT_TRUE(std::all_of(state, state + next_row,
                                [](std::uint8_t st) { return st == ROW_WRITTEN || st == ROW_EMPTY; }));
        EXPECT_EQ(std::count(state + next_row, state + s.conv.rows.params.height, ROW_WRITTEN), 0);
    }
    EXPECT_EQ(steps, 5); // 300 rows in bands of 97: four drawing passes
    // 301 is the 300 graphic rows plus the blank row, which stays ROW_EMPTY.
    EXPECT_EQ(s.conv.rows.next_row, 301);
    EXPECT_EQ(s.count(ROW_WRITTEN), 300);
    EXPECT_EQ(s.count(ROW_EMPTY), 1);
}

TEST(RowStore, ManyPassesWriteEveryRowInOrder)
{
    // The same 300 rows through the whole converter: two passes to measure and mark, then one
    // drawing pass per band.
    test::Result r = test::convert_memory(page(32758, row_bytes_cycle(299)), test::msp1(false));
    ASSERT_EQ(r.status, 0);
    // The percent at each drawing pass is next_row * 100 / 301, truncated: 0, then 97 gives 32,
    // 194 gives 64 and 291 gives 96.
    EXPECT_EQ(r.console, "Pass 1\nPass 2\nPass 3 [0%]\nPass 4 [32%]\nPass 5 [64%]\nPass 6 [96%]\n");
    ASSERT_EQ(r.image.height, 301);
    ASSERT_EQ(r.image.width, 32767);
    // Row 0: dots at columns 0 and 32758; row r: one dot at column r % 8.
    EXPECT_TRUE(r.image.black(0, 0));
    EXPECT_TRUE(r.image.black(32758, 0));
    for (int y = 1; y < 300; ++y) {
        for (int x = 0; x < 9; ++x)
            ASSERT_EQ(r.image.black(x, y), x == y % 8) << x << "," << y;
    }
    EXPECT_EQ(r.image.rows[300], test::Bytes(4096, 0xFF));
    // A 32-byte header followed by 301 rows of 4096 bytes.
    EXPECT_EQ(r.file.size(), 32u + 301u * 4096u);
}

TEST(RowStore, ProgressPercentTruncates)
{
    RowStore rows;
    rows.params.height = 3;
    // next_row * 100 / height, truncated: 1 of 3 gives 33, 2 of 3 gives 66.
    const int expected[] = {0, 33, 66, 100};
    for (int n = 0; n <= 3; ++n) {
        rows.next_row = static_cast<std::uint16_t>(n);
        EXPECT_EQ(progress_percent(rows), expected[n]);
    }
}

TEST(RowStore, RowLookupKeepsToTheImage)
{
    Stage s(page(0, {0x80}));
    s.measure_and_mark();
    ASSERT_EQ(s.conv.rows.params.height, 3);
    s.conv.interp.pass_no = 2;
    // Rows below 0 or at or beyond the height give nullptr. This includes 65536 and 65537, which
    // cut to 16 bits would be 0 and 1, and -65536.
    for (std::int64_t row : {-1LL, 3LL, 65536LL, 65537LL, -65536LL})
        EXPECT_EQ(row_lookup(s.conv, row), nullptr);
    // Refused lookups leave every state as it was: rows 0 and 1 needed, blank row 2 empty.
    EXPECT_EQ(s.count(ROW_NEEDED), 2);
    EXPECT_EQ(s.count(ROW_EMPTY), 1);
}

TEST(RowStore, ReadyRowOutOfOrderIsAnInternalError)
{
    Stage s(page(0, {0x80}));
    s.measure_and_mark();
    RowStore& rows = s.conv.rows;
    // A ready row below a row still needed breaks the top-to-bottom order that flush_rows keeps.
    // Row 1 gets a zeroed buffer so that its ready state is complete apart from the order.
    rows.row_state[0] = ROW_NEEDED;
    rows.row_state[1] = ROW_READY;
    rows.row_buffer[1].reset(new std::uint8_t[rows.params.row_bytes]());
    s.conv.interp.pass_no = 4;
    // Stop carries the abort out of flush_rows after the internal-error line is printed.
    EXPECT_THROW(flush_rows(s.conv), Stop);
    EXPECT_EQ(s.console.text(), "\n*** Internal error 1\n");
}

TEST(RowStore, WriterResultsBecomeMessages)
{
    struct {
        int result;
        const char* operation;
        const char* message;
    } cases[] = {
        {MSP_WRITE_ERROR, "msp_write_init", "Cannot write to output file `pic.msp'"},
        {MSP_WRITE_ERROR, "msp_write", "Cannot write to output file `pic.msp'"},
        {MSP_WRITE_ERROR, "msp_write_end", "Cannot write to output file `pic.msp'"},
        {MSP_NO_MEMORY, "msp_write_init", "Out of memory"},
        {MSP_NO_MEMORY, "msp_write", "Out of memory"},
        {MSP_NO_MEMORY, "msp_write_end", "Out of memory"},
        {MSP_BAD_CALL, "msp_write_init", "Unexpected error returned by msp_write_init"},
        {MSP_BAD_CALL, "msp_write", "Unexpected error returned by msp_write"},
        {MSP_BAD_CALL, "msp_write_end", "Unexpected error returned by msp_write_end"},
        {7, "msp_write", "Unexpected error returned by msp_write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        test::Console console;
        Converter conv;
        conv.console = console.file();
        conv.options.out_name = "pic.msp";
        try {
            // Every failing result prints its line, then throws Stop with status 2. The file name
            // comes from options.out_name, and a result outside the three known errors, such as 7,
            // reads as unexpected, like MSP_BAD_CALL.
            check_writer(conv, c.result, c.operation);
            ADD_FAILURE() << "no stop";
        } catch (const Stop& stop) {
            EXPECT_EQ(stop.status(), 2);
        }
        EXPECT_EQ(console.text(), std::string("\n*** ") + c.message + "\n");
    }
    test::Console console;
    Converter conv;
    conv.console = console.file();
    // MSP_OK passes without a message.
    EXPECT_NO_THROW(check_writer(conv, MSP_OK, "msp_write"));
    EXPECT_EQ(console.text(), "");
}

TEST(RowStore, WriteErrorsOnAFullDevice)
{
    // A small image fails when msp_write_end flushes it; a large one while
    // its rows are written.
    for (int x : {0, 32758}) {
        SCOPED_TRACE(x);
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        // With a fully buffered 16384-byte stream, page(0)'s 12 two-byte rows wait in the buffer
        // until msp_write_end flushes them. Rows of 4096 bytes fill the buffer after a few rows,
        // so the failure comes inside msp_write.
        std::setvbuf(full, nullptr, _IOFBF, 16384);
        Options o = test::msp1();
        o.out_name = "full.msp";
        test::Result r = test::convert_memory(page(x, row_bytes_cycle(10)), o, full);
        std::fclose(full);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.console, "\n*** Cannot write to output file `full.msp'\n");
    }
}

} // namespace
} // namespace dotweave
