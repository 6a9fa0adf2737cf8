// The two questions a program answers on its command line without starting:
// --help and --version. Anything else on it is ignored, and the window opens.
#ifndef TALVOREN_COMMAND_LINE_H
#define TALVOREN_COMMAND_LINE_H

#include <optional>

namespace CommandLine {

// With --help or --version as the first argument: prints the answer on stdout
// and gives the exit code. Otherwise nothing, and the program goes on.
std::optional<int> answer(int argc, char *argv[]);

} // namespace CommandLine

#endif
