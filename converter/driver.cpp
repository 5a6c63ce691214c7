#include "driver.hpp"

#include <cerrno>
#include <new>
#include <utility>

#include "cli.hpp"
#include "interpreter.hpp"
#include "messages.hpp"
#include "platform.hpp"
#include "row_store.hpp"
#include "stop.hpp"

namespace dotweave {

namespace {

// The output stream's buffer: a static area, not heap.  Only one output
// file is open at a time.
char out_buffer[16384];

} // namespace

void abandon_files(Converter& conv) noexcept
{
    conv.in.close();
    if (conv.out != nullptr)
        std::fclose(conv.out);
    conv.out = nullptr;
}

void add_default_ext(std::string& name, const char* ext)
{
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos)
        return; // already has one (an empty one when the name ends in a dot)
    name += '.';
    name += ext;
}

void open_files(Converter& conv)
{
    Options& options = conv.options;
    if (!conv.in.open_file(options.in_name.c_str()))
        fatal(conv.console, "Cannot open input file `%s'", options.in_name.c_str());

    add_default_ext(options.out_name, options.out_format == -1 ? "pcx" : "msp");
    // Creating the output truncates it: when it names the input itself
    // (dotweave x.pcl x.pcl, or a link to it) that would destroy the print
    // file before it is read, so it counts as an output that cannot be
    // created.
    if (platform::names_same_file(options.in_name, options.out_name))
        fatal(conv.console, "Cannot create output file `%s'", options.out_name.c_str());
    conv.out = platform::create_output(options.out_name);
    if (conv.out == nullptr && errno == ENOMEM)
        out_of_memory(conv.console);
    if (conv.out == nullptr)
        fatal(conv.console, "Cannot create output file `%s'", options.out_name.c_str());
    // The input stream maps the input, or reads it through a 16384-byte
    // buffer of its own.
    std::setvbuf(conv.out, out_buffer, _IOFBF, sizeof out_buffer);
}

void close_files(Converter& conv)
{
    conv.in.close();
    if (conv.out == nullptr)
        return;
    // The close hands the stream's last bytes (none after a completed
    // file) to the system and may report a failure of an earlier write:
    // the file is then not known to be whole.
    std::FILE* out = std::exchange(conv.out, nullptr);
    if (std::fclose(out) != 0)
        fatal(conv.console, "Cannot write to output file `%s'", conv.options.out_name.c_str());
}

void convert(Converter& conv, const PassHook& hook)
{
    const auto pass = [&] {
        // A row buffer or hint that could not be had is done without, but
        // it may have used up the reserve: take it again while there is room.
        StopReserve::renew();
        const int number = conv.interp.pass_no;
        if (hook)
            hook(PassEvent::start, number);
        run_pass(conv);
        if (hook)
            hook(PassEvent::end, number);
    };
    conv.interp.pass_no = 1;
    pass(); // measuring
    image_setup(conv);
    pass(); // marking
    while (flush_rows(conv))
        pass(); // drawing
    image_finish(conv);
}

int run_dotweave(int argc, char** argv, std::FILE* console)
{
    const StopReserve reserve;
    if (!reserve.held()) {
        // The heap cannot even hold the exception object of a stop.
        print_out_of_memory(console);
        return 2;
    }
    Converter conv;
    conv.console = console;
    try {
        parse_options(argc, argv, conv.options, console);
        if (!conv.options.quiet)
            show_banner(console);
        open_files(conv);
        convert(conv);
        close_files(conv);
        return 0;
    } catch (const Stop& stop) {
        abandon_files(conv);
        return stop.status();
    } catch (const std::bad_alloc&) {
        // An allocation that the run cannot do without (a file name, say).
        print_out_of_memory(console);
        abandon_files(conv);
        return 2;
    }
}

} // namespace dotweave
