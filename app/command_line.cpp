#include "app/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: talvoren-terminal [--help | --version]\n"
    "Opens the byte terminal's window: each character typed is sent to a\n"
    "programmable-logic board as one byte, and bytes the board offers are shown.\n"
    "Any other argument is ignored.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

const char kVersion[] = "talvoren-terminal " TALVOREN_VERSION "\n";

} // namespace

namespace CommandLine {

std::optional<int> answer(int argc, char *argv[])
{
    if (argc < 2 || argv[1] == nullptr)
        return std::nullopt;
    const char *text = nullptr;
    if (std::strcmp(argv[1], "--help") == 0)
        text = kUsage;
    else if (std::strcmp(argv[1], "--version") == 0)
        text = kVersion;
    else
        return std::nullopt;
    // A caller that closed stdout asked for no answer: nothing failed.
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF)
        return 0;
    // A full disk or a failing device is the caller's to see, in the exit code
    // and on stderr.
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0)
        return 0;
    std::fprintf(stderr, "talvoren-terminal: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

} // namespace CommandLine
