// inlayer: prepares a PCL print file in place for import into a word
// processor.  main only maps the run onto the exit status.
#include <cstdio>
#include <exception>
#include <new>

#include "command_line.hpp"
#include "host.hpp"
#include "program.hpp"
#include "stop.hpp"

int main(int argc, char** argv)
{
    inlayer::host::fail_oversized_writes();
    inlayer::Console con;
    int status = inlayer::EXIT_FATAL;
    try {
        const inlayer::CommandLine words(argc, argv);
        status = inlayer::run_command(con, words.argc(), words.argv());
    } catch (const std::bad_alloc&) {
        // The words could not be had in UTF-8 (Windows), before the run.
        status = inlayer::report_no_memory(con);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "inlayer: %s\n", e.what());
        status = inlayer::EXIT_FATAL;
    }
    // Messages that never reached the console are a failure too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        inlayer::Console errors{stderr};
        inlayer::put_line(errors, "inlayer: Bildschirmausgabe nicht möglich");
        if (status == inlayer::EXIT_OK)
            status = inlayer::EXIT_FATAL;
    }
    return status;
}
