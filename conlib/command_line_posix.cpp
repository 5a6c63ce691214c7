// The command line on POSIX: main's argv is UTF-8 already (the bytes the
// shell was given), and is used as it is, without copying anything.
#include "command_line.hpp"

namespace inlayer {

CommandLine::CommandLine(int argc, char** argv) : argc_(argc), argv_(argv) {}

} // namespace inlayer
