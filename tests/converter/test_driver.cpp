// The driver: default extensions, opening and creating the files, and the
// whole program on real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <process.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "driver.hpp"
#include "stop.hpp"
#include "support.hpp"

namespace dotweave {
namespace {

namespace fs = std::filesystem;
using test::esc;

TEST(Driver, AddDefaultExt)
{
    struct {
        const char* name;
        const char* ext;
        const char* result;
    } cases[] = {
        {"picture", "msp", "picture.msp"},
        {"picture", "pcx", "picture.pcx"},
        {"picture.img", "msp", "picture.img"},
        {"old.dir/picture", "msp", "old.dir/picture.msp"},
        {"old.dir\\picture", "msp", "old.dir\\picture.msp"},
        {"picture.", "msp", "picture."},
        {".hidden", "msp", ".hidden"},
        {"/tmp/a.b/c.d", "pcx", "/tmp/a.b/c.d"},
        {"", "msp", ".msp"},
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        add_default_ext(name, c.ext);
        EXPECT_EQ(name, c.result) << c.name;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZED 1
#endif
#endif

// Keeps an allocation from being optimised away.
void* volatile kept_block = nullptr;

// The earlier handler that StopReserve must put back; it fails the
// allocation itself, so that a reserve that does not take over fails the
// test instead of making operator new call it for ever.
void unexpected_handler() { throw std::bad_alloc(); }

TEST(StopReserve, AFailedAllocationSetsTheReserveFreeAndThrowsBadAlloc)
{
#if defined(ADDRESS_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reports an impossible allocation instead of failing it";
#endif
    std::set_new_handler(unexpected_handler);
    // Whatever happens below, no later test runs with it.
    struct Restore {
        ~Restore() { std::set_new_handler(nullptr); }
    } restore;
    {
        StopReserve reserve;
        ASSERT_TRUE(reserve.held());
        // More than any address space holds: PTRDIFF_MAX fits a 32-bit
        // process on a 64-bit system.
        const volatile std::size_t impossible = SIZE_MAX;
        EXPECT_THROW(kept_block = ::operator new(impossible), std::bad_alloc);
        EXPECT_FALSE(reserve.held()) << "set free for the exception object";
        StopReserve::renew();
        EXPECT_TRUE(reserve.held());
        EXPECT_EQ(::operator new(impossible, std::nothrow), nullptr) << "a nothrow new still returns null";
        EXPECT_FALSE(reserve.held());
        StopReserve::renew();
        EXPECT_THROW(stop_run(2), Stop);
        EXPECT_FALSE(reserve.held());
    }
    EXPECT_EQ(std::get_new_handler(), unexpected_handler) << "the earlier handler is back";
}

class DriverFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("dotweave-driver-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& content) const
    {
        std::ofstream(path(name), std::ios::binary) << content;
    }
    // The whole program on this command line (program name not included).
    static int run(const std::vector<std::string>& words, test::Console& console)
    {
        test::Args args(words);
        return run_dotweave(args.argc(), args.argv(), console.file());
    }

    fs::path dir;
};

TEST_F(DriverFiles, InputThatCannotBeOpened)
{
    std::vector<std::string> inputs{path("missing.pcl"), dir.string(), std::string("")};
    // A pipe without a writer and a device are refused at once, not waited on.
#if defined(_WIN32)
    const std::string pipe = "\\\\.\\pipe\\dotweave-driver-" + std::to_string(_getpid());
    HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                     PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    inputs.insert(inputs.end(), {pipe, "NUL"});
#else
    ASSERT_EQ(::mkfifo(path("fifo.pcl").c_str(), 0600), 0);
    inputs.insert(inputs.end(), {path("fifo.pcl"), "/dev/null"});
#endif
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        test::Console console;
        EXPECT_EQ(run({"-q", "-o1", input, path("out")}, console), 2);
        EXPECT_EQ(console.text(), "\n*** Cannot open input file `" + input + "'\n");
        EXPECT_FALSE(fs::exists(path("out.msp")));
        EXPECT_FALSE(fs::exists(path("out")));
    }
#if defined(_WIN32)
    CloseHandle(server);
#endif
}

TEST_F(DriverFiles, OutputThatCannotBeCreated)
{
    write("in.pcl", "");
    test::Console console;
    EXPECT_EQ(run({"-q", "-op", path("in.pcl"), path("no/such/dir/out")}, console), 2);
    EXPECT_EQ(console.text(), "\n*** Cannot create output file `" + path("no/such/dir/out.pcx") + "'\n");
}

TEST_F(DriverFiles, ConvertsAFileAndTruncatesTheOutput)
{
    // Font data larger than the input buffer, fatal if it were interpreted,
    // ahead of the graphics: every pass must skip it and re-read the file.
    std::string font;
    while (font.size() < 20000)
        font += esc("& l 1 O");
    const std::string pcl = esc("( s " + std::to_string(font.size()) + " W") + font + esc("* r 0 A") +
                            test::raster(test::bytes({0x80, 0x01})) + esc("* r B") + "\f" + esc("& l 1 O");
    write("in.pcl", pcl);
    write("out.msp", std::string(100000, 'x'));
    test::Console console;
    ASSERT_EQ(run({"-o1", path("in.pcl"), path("out.msp")}, console), 0);
    EXPECT_EQ(console.text(), test::banner() + "Pass 1\nPass 2\nPass 3 [0%]\n");
    const std::string written = scratch::read_file(path("out.msp"));
    const test::Bytes file(written.begin(), written.end());
    ASSERT_EQ(file.size(), 32u + 2 * 3);
    const test::Image image = test::decode_msp1(file);
    EXPECT_EQ(image.picture(), (std::vector<std::string>{"#..............#.", "................."}));
}

TEST_F(DriverFiles, TheInputIsNeverTheOutputWhateverItsNameLooksLike)
{
    // Creating the output would cut the print file before it is read.
    const std::string pcl = esc("* r 0 A") + test::raster(test::bytes({0x80})) + esc("* r B");
    write("in.pcl", pcl);
    fs::create_hard_link(path("in.pcl"), path("linked.msp"));
    std::vector<std::string> names = {path("in.pcl"), (dir / "." / "in.pcl").string(), path("linked.msp")};
#if defined(_WIN32)
    // Windows names a file in any letter case, and with either slash.
    std::string upper = path("IN.PCL");
    names.push_back(upper);
    std::string slashes = path("in.pcl");
    for (char& c : slashes)
        if (c == '\\')
            c = '/';
    names.push_back(slashes);
#endif
    for (const std::string& output : names) {
        SCOPED_TRACE(output);
        test::Console console;
        EXPECT_EQ(run({"-q", path("in.pcl"), output}, console), 2);
        EXPECT_EQ(console.text(), "\n*** Cannot create output file `" + output + "'\n");
        EXPECT_EQ(scratch::read_file(path("in.pcl")), pcl);
    }
    // Another file of the same directory is no twin.
    test::Console console;
    EXPECT_EQ(run({"-q", path("in.pcl"), path("other.msp")}, console), 0) << console.text();
}

TEST(Driver, PassHookSeesEveryPassAsItRuns)
{
    // 200 rows of 4096 bytes: bands of 97 rows, so three drawing passes.
    std::string pcl = esc("* r 0 A") + esc("* b 32758 X") + test::raster(test::bytes({0x80}));
    for (int r = 0; r < 199; ++r)
        pcl += test::raster(test::bytes({0x80}));
    pcl += esc("* r B");
    test::Console console;
    Converter conv;
    conv.options = test::msp1(false);
    conv.console = console.file();
    conv.in.open_memory(reinterpret_cast<const std::uint8_t*>(pcl.data()), pcl.size());
    conv.out = scratch::stream();
    ASSERT_NE(conv.out, nullptr);
    std::string seen;
    convert(conv, [&](PassEvent event, int pass_no) {
        // The pass's own "Pass" line is printed between the two calls.
        const bool printed = console.text().find("Pass " + std::to_string(pass_no)) != std::string::npos;
        seen += (event == PassEvent::start ? "<" : ">") + std::to_string(pass_no) + (printed ? "p" : "") + " ";
    });
    std::fclose(conv.out);
    EXPECT_EQ(seen, "<1 >1p <2 >2p <3 >3p <4 >4p <5 >5p ");
    EXPECT_EQ(console.text(), "Pass 1\nPass 2\nPass 3 [0%]\nPass 4 [48%]\nPass 5 [96%]\n");
}

} // namespace
} // namespace dotweave
