// How long the window's thread is held by the panes' clipboard actions while
// another program holds a large text on the clipboard: building a pane's context
// menu (a right-click) and Send Clipboard. Each is one call on the window's
// thread, timed whole; the clipboard is fetched from the other program as a
// paste would.
//
//   xvfb-run -a env QT_QPA_PLATFORM=xcb bench_clipboard [--megabytes N]
//
// The other program is this one, started with --own N: it puts N MB of text on
// the clipboard and keeps it there until its input closes.
#include "bench_measure.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"
#include "app/large_blocks.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kRounds = 5;

int own(double megabytes)
{
    QApplication::clipboard()->setText(QString(qsizetype(megabytes * 1e6), u'x'));
    std::printf("ready\n");
    std::fflush(stdout);
    // Held until the benchmark closes our input.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    return QApplication::exec();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Milliseconds the pane's context menu takes to get ready to show (its actions'
// states, the clipboard asked); the Send Clipboard action it offers, triggered
// (and timed) if `send`.
double menuMs(TerminalPane *pane, bool send, bool *enabled)
{
    QMenu *menu = pane->contextMenu();
    QElapsedTimer held;
    held.start();
    emit menu->aboutToShow();
    const double built = double(held.nsecsElapsed()) / 1e6;
    QAction *action = pane->action(QStringLiteral("actionSendClipboard"));
    *enabled = action && action->isEnabled();
    if (!send)
        return built;
    held.restart();
    if (*enabled)
        action->trigger();
    return double(held.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    double megabytes = 50;
    bool owner = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0 || std::strcmp(argv[i], "--own") == 0) {
            owner = owner || std::strcmp(argv[i], "--own") == 0;
            megabytes = std::atof(argv[i + 1]);
        }
    }
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    if (owner)
        return own(megabytes);

    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own"), QString::number(megabytes)});
    if (!holder.waitForReadyRead(60000)) {
        std::fprintf(stderr, "bench_clipboard: the clipboard's holder did not start\n");
        return 1;
    }
    runFor(500); // the clipboard tells the window of its new owner

    Form1 form;
    form.show();
    auto *pane = form.findChild<TerminalPane *>(QStringLiteral("txtOut"));
    if (!form.isVisible() || !pane)
        return 1;
    std::printf("%.0f MB on the clipboard, held by another process; platform \"%s\".\n", megabytes,
                qPrintable(QGuiApplication::platformName()));

    std::vector<double> menus, sends;
    bool enabled = false;
    for (int r = 0; r < kRounds; ++r) {
        menus.push_back(menuMs(pane, false, &enabled));
        runFor(50);
    }
    std::printf("right-click (menu built): median %.1f ms, longest %.1f ms; Send Clipboard offered: %s\n",
                median(menus), *std::max_element(menus.begin(), menus.end()), enabled ? "yes" : "no");
    for (int r = 0; r < kRounds; ++r) {
        sends.push_back(menuMs(pane, true, &enabled));
        // The send started (or was refused): end it before the next round.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w != &form && w->isVisible())
                w->close();
        }
        runFor(200);
    }
    std::printf("Send Clipboard (fetch, convert, start): median %.1f ms, longest %.1f ms\n", median(sends),
                *std::max_element(sends.begin(), sends.end()));
    form.close();
    holder.closeWriteChannel();
    holder.waitForFinished(10000);
    return 0;
}
