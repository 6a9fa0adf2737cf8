#include "app/command_line.h"

#include <cstdio>
#include <cstring>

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
    // A closed or full stdout is the caller's to see in the exit code.
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 1;
}

} // namespace CommandLine
