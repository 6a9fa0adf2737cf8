// Qt aborts (exit 134) when it cannot open a display, with advice to reinstall the
// program. While a NoDisplayExit lives, that failure instead ends the program with
// one line on stderr that says how to get a display, and exit code 1. What Qt says
// meanwhile is kept back and passed on once it has found a display.
#ifndef TALVOREN_NO_DISPLAY_EXIT_H
#define TALVOREN_NO_DISPLAY_EXIT_H

#include <QtGlobal>

class NoDisplayExit
{
public:
    static constexpr int kExitCode = 1;
    static const char kMessage[];

    NoDisplayExit();
    // Passes on the messages kept back, in order.
    ~NoDisplayExit();

    NoDisplayExit(const NoDisplayExit &) = delete;
    NoDisplayExit &operator=(const NoDisplayExit &) = delete;

private:
    QtMessageHandler previous_;
};

#endif
