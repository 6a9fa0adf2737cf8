#include "app/close_on_signal.h"
#include "app/command_line.h"
#include "app/no_display_exit.h"
#include "app/settings_file.h"
#include "pane/settings_writes.h"
#include "pane/terminal_pane.h"
#include "window/form1.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QStatusBar>

#include <csignal>
#include <cstdio>
#include <optional>

int main(int argc, char *argv[])
{
    // Answered before Qt starts: neither needs a display, and no window opens.
    if (const std::optional<int> answered = CommandLine::answer(argc, argv))
        return *answered;
    // A recording may go to a pipe whose reader quits: the write then fails and
    // the recording says so, instead of the signal ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before the first pane, so that a long stream never waits on its text being copied.
    LargeBlocks::growInPlace();
    // Qt applies the desktop's style and text rendering by itself, and runs the
    // whole program on this thread. Beyond --help and --version the command line
    // changes nothing, Qt's own options (-style, -reverse, ...) included: Qt sees
    // only the program's name.
    int qtArgc = argc > 0 ? 1 : 0;
    std::optional<NoDisplayExit> noDisplayExit(std::in_place);
    QApplication app(qtArgc, argv);
    noDisplayExit.reset();
    // The panes keep their view choices (QSettings) under these names.
    QApplication::setOrganizationName(QStringLiteral("Talvoren"));
    QApplication::setApplicationName(QStringLiteral("talvoren-terminal"));
    for (const QString &message : SettingsFile::setAsideUnsafe())
        std::fprintf(stderr, "talvoren-terminal: %s\n", qPrintable(message));
    Form1 form;
    // A choice that cannot be written is told beside the status line, once.
    SettingsWrites::tellFailuresIn(form.findChild<QStatusBar *>());
    form.show();
    // A start-up that failed has closed the window before it ever showed; then
    // there is nothing for the event loop to wait for.
    if (form.isVisible()) {
        const CloseOnSignal closeOnSignal(&form, {SIGTERM, SIGINT});
        QApplication::exec();
    }
    return 0;
}
