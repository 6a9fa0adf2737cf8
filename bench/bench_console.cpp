// What the console view costs: parsing and keeping a board's coloured shell
// output, the memory of its scroll-back, and the CPU of a window streaming 1 MB/s
// with the console view on beside the same stream in the text view, in one run.
//
//   bench_console                        (offscreen: parsing and memory only)
//   xvfb-run -a env QT_QPA_PLATFORM=xcb bench_console
//                                        (and the CPU on a real X server)
#include "bench_measure.h"
#include "pane/console_screen.h"
#include "pane/terminal_pane.h"
#include "window/frame_pacer.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr qsizetype kParsedBytes = 10'000'000;
constexpr int kBlock = 4096; // what a poll hands the pane at a time
constexpr int kParseRuns = 3;
constexpr int kRows = 50;
constexpr int kColumns = 200;
constexpr int kStreamBytesPerSecond = 1'000'000;
constexpr int kStreamTickMs = 10;
constexpr int kStreamSeconds = 4;

// A board's shell at work: prompts, `ls --color` listings, kernel logs in 256
// colours, a tool that colours words directly, lines longer than the screen,
// progress redrawn in place. The same bytes every run.
QByteArray shellOutput(qsizetype size)
{
    std::mt19937 random(27);
    const auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    static const char *const names[] = {"bitstream", "top_level", "uart_rx", "uart_tx", "fifo", "clocks", "pll",
                                        "constraints", "build", "sim", "README", "Makefile", "board", "regs"};
    static const char *const kinds[] = {"01;34", "01;32", "01;36", "01;31", "00", "01;35"};
    static const char *const suffixes[] = {"", ".v", ".bin", ".xdc", ".tar.gz", ".sh", ".log", ".c"};
    QByteArray out;
    out.reserve(size + 4096);
    int uptime = 0;
    while (out.size() < size) {
        out += "\x1b[1;32mroot@board\x1b[0m:\x1b[1;34m/srv/fpga\x1b[0m# ";
        switch (pick(5)) {
        case 0: {
            out += "ls -l --color=auto\r\ntotal 1234\r\n";
            for (int i = 0, n = 10 + pick(30); i < n; ++i) {
                out += QByteArrayLiteral("-rw-r--r-- 1 root root ") + QByteArray::number(pick(1000000)).rightJustified(8)
                       + " Dec 14 12:" + QByteArray::number(10 + pick(50)) + " \x1b[0m\x1b[" + kinds[pick(6)] + 'm'
                       + names[pick(14)] + suffixes[pick(8)] + "\x1b[0m\r\n";
            }
            break;
        }
        case 1: {
            out += "ls --color=auto\r\n";
            for (int i = 0, n = 20 + pick(40); i < n; ++i) {
                out += QByteArrayLiteral("\x1b[") + kinds[pick(6)] + 'm' + names[pick(14)] + suffixes[pick(8)]
                       + "\x1b[0m" + QByteArray(1 + pick(4), ' ');
                if (i % 8 == 7)
                    out += "\r\n";
            }
            out += "\r\n";
            break;
        }
        case 2: {
            out += "dmesg --color=always | tail -40\r\n";
            for (int i = 0; i < 40; ++i) {
                uptime += pick(5000);
                out += QByteArrayLiteral("\x1b[38;5;") + QByteArray::number(16 + pick(216)) + "m["
                       + QByteArray::number(uptime / 1000).rightJustified(5) + '.'
                       + QByteArray::number(uptime % 1000).rightJustified(6, '0') + "]\x1b[0m \x1b[38;5;"
                       + QByteArray::number(pick(256)) + "mfpga-mgr\x1b[0m: \x1b[48;5;" + QByteArray::number(232 + pick(24))
                       + "mregion " + QByteArray::number(pick(8)) + " programmed\x1b[0m, " + QByteArray(pick(150), 'x')
                       + "\r\n";
            }
            break;
        }
        case 3: {
            // Words in direct colours, lines that wrap past the screen's width.
            out += "./report --truecolor\r\n";
            for (int i = 0; i < 20; ++i) {
                for (int w = 0, n = 10 + pick(50); w < n; ++w) {
                    out += QByteArrayLiteral("\x1b[38;2;") + QByteArray::number(pick(256)) + ';'
                           + QByteArray::number(pick(256)) + ';' + QByteArray::number(pick(256)) + 'm'
                           + names[pick(14)] + "\x1b[0m ";
                }
                out += "\r\n";
            }
            break;
        }
        default: {
            out += "./program.sh top_level.bin\r\n";
            for (int p = 0; p <= 100; p += 5)
                out += QByteArrayLiteral("\r\x1b[Kprogramming \x1b[7m") + QByteArray(p / 5, ' ') + "\x1b[0m "
                       + QByteArray::number(p) + '%';
            out += "\r\n\x1b[1;32mdone\x1b[0m\r\n";
            break;
        }
        }
    }
    out.truncate(size);
    return out;
}

// Full rows of colour: every cell of 200 columns kept, runs of a few cells.
QByteArray colouredRows(int lines)
{
    QByteArray out;
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < kColumns; c += 8)
            out += QByteArrayLiteral("\x1b[38;5;") + QByteArray::number((l + c) % 256) + "mabcdefgh";
        out += "\x1b[0m\r\n";
    }
    return out;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// MB/s of one screen parsing `bytes` in poll-sized blocks, and the cells its scroll-back keeps.
double parse(const QByteArray &bytes)
{
    ConsoleScreen screen(kRows, kColumns);
    const double start = threadCpuSeconds();
    for (qsizetype at = 0; at < bytes.size(); at += kBlock)
        screen.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(kBlock, bytes.size() - at)));
    (void)screen.takeChanged();
    return double(bytes.size()) / 1e6 / (threadCpuSeconds() - start);
}

// MB/s of a pane (not shown) appending the bytes as received, its console view on
// or none offered: what the console adds to the pane's own keeping of the bytes.
double throughPane(const QByteArray &bytes, bool console)
{
    TerminalPane pane;
    pane.setConsoleViewOffered(console);
    pane.setConsoleView(console);
    // A pane not shown has no size of its own to fit: the largest fixed screen.
    pane.setConsoleSize(ConsoleSize::Cells132x43);
    pane.resetText(QStringLiteral(" > "));
    std::vector<QString> blocks;
    for (qsizetype at = 0; at < bytes.size(); at += kBlock)
        blocks.push_back(QString::fromLatin1(bytes.sliced(at, std::min<qsizetype>(kBlock, bytes.size() - at))));
    const double start = threadCpuSeconds();
    for (const QString &block : blocks)
        pane.appendText(block, PaneDirection::Received);
    return double(bytes.size()) / 1e6 / (threadCpuSeconds() - start);
}

// Heap bytes a cell of a full scroll-back takes: the screen's 10 000 lines of
// 200 columns (2 M cells) and the screen above them counted on those cells.
double bytesPerCell(const QByteArray &bytes)
{
    malloc_trim(0);
    const std::size_t before = heapInUse();
    double perCell = 0;
    {
        ConsoleScreen screen(kRows, kColumns);
        for (qsizetype at = 0; at < bytes.size(); at += kBlock)
            screen.feed(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(kBlock, bytes.size() - at)));
        if (screen.scrollbackRows() < ConsoleScreen::kScrollbackLines)
            std::printf("  (only %d lines of scroll-back)\n", screen.scrollbackRows());
        perCell = (double(heapInUse()) - double(before)) / (double(ConsoleScreen::kScrollbackLines) * kColumns);
    }
    return perCell;
}

struct StreamCpu
{
    double ours = 0; // this process
    double x = 0;    // the X server's
};

// A window of the size a user has for a console of 200 columns, paced as the
// program's, streaming 1 MB/s of shell output for a few seconds.
StreamCpu stream(const QByteArray &bytes, bool console, pid_t xServer)
{
    QWidget window;
    new FramePacer(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *pane = new TerminalPane(&window);
    layout->addWidget(pane);
    pane->setTellsDirections(true);
    pane->setConsoleViewOffered(true);
    pane->resetText(QStringLiteral(" > "));
    pane->setConsoleView(console);
    window.resize(1400, 900);
    window.show();
    QElapsedTimer waited;
    waited.start();
    while (!window.windowHandle() || !window.windowHandle()->isExposed()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (waited.elapsed() > 10000)
            break;
    }
    qsizetype sent = 0;
    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qsizetype due = std::min<qsizetype>(clock.elapsed() * kStreamBytesPerSecond / 1000, bytes.size());
        if (due > sent)
            pane->appendText(QString::fromLatin1(bytes.sliced(sent, due - sent)), PaneDirection::Received);
        sent = due;
    });
    const double cpuBefore = cpuSeconds();
    const double xBefore = xServer ? processCpuSeconds(xServer) : 0;
    clock.start();
    tick.start(kStreamTickMs);
    while (clock.elapsed() < kStreamSeconds * 1000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    return {cpuSeconds() - cpuBefore, xServer ? processCpuSeconds(xServer) - xBefore : 0};
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_console"));

    const QByteArray shell = shellOutput(kParsedBytes);
    const QByteArray full = colouredRows(ConsoleScreen::kScrollbackLines + kRows);
    std::printf("Console view, a screen of %d x %d with %d lines of scroll-back, on the \"%s\" platform.\n", kColumns,
                kRows, ConsoleScreen::kScrollbackLines, qPrintable(QGuiApplication::platformName()));

    std::vector<double> rates;
    for (int r = 0; r < kParseRuns; ++r)
        rates.push_back(parse(shell));
    const double rate = median(rates);
    std::printf("Parsing and keeping %.0f MB of coloured shell output in blocks of %d: %.1f MB/s "
                "(this thread's CPU, median of %d)\n",
                double(kParsedBytes) / 1e6, kBlock, rate, kParseRuns);
    const double paneConsole = throughPane(shell, true);
    const double paneText = throughPane(shell, false);
    std::printf("The same through a pane (not shown, a screen of 132 x 43), as received: console view on %.1f MB/s, "
                "no console offered %.1f MB/s\n",
                paneConsole, paneText);
    const double shellCell = bytesPerCell(shell);
    const double fullCell = bytesPerCell(full);
    std::printf("Memory (heap growth, mallinfo2) over %d x %d scroll-back cells: shell output %.2f bytes/cell, "
                "full rows of colour %.2f bytes/cell\n",
                ConsoleScreen::kScrollbackLines, kColumns, shellCell, fullCell);

    double ratio = 0;
    double ratioWithX = 0;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        const pid_t xServer = xServerPid();
        StreamCpu text;
        StreamCpu console;
        // Turns, so that the machine's moods fall on both.
        for (int round = 0; round < 2; ++round) {
            for (const bool on : {false, true}) {
                const StreamCpu spent = stream(shell, on, xServer);
                StreamCpu &sum = on ? console : text;
                sum.ours += spent.ours;
                sum.x += spent.x;
            }
        }
        ratio = console.ours / text.ours;
        std::printf("CPU streaming %d kB/s for 2 x %d s, window 1400x900: text view %.1f%% of a core, console view "
                    "%.1f%%",
                    kStreamBytesPerSecond / 1000, kStreamSeconds, 100 * text.ours / (2 * kStreamSeconds),
                    100 * console.ours / (2 * kStreamSeconds));
        if (xServer) {
            ratioWithX = (console.ours + console.x) / (text.ours + text.x);
            std::printf("; the X server %.1f%% and %.1f%%", 100 * text.x / (2 * kStreamSeconds),
                        100 * console.x / (2 * kStreamSeconds));
        }
        std::printf("\n");
    }

    std::printf("\nGoals:\n");
    std::printf("  parsing and keeping 10 MB of coloured output    >= 20 MB/s   : %6.1f\n", rate);
    std::printf("  scroll-back of full rows of colour             <= 8 B/cell  : %6.2f\n", fullCell);
    if (ratio > 0) {
        std::printf("  CPU at 1 MB/s, console view / text view        <= 1.5 x     : %6.2f\n", ratio);
        if (ratioWithX > 0)
            std::printf("    with the X server's CPU on both sides                        : %6.2f\n", ratioWithX);
    } else {
        std::printf("  CPU at 1 MB/s: run under xvfb-run with QT_QPA_PLATFORM=xcb\n");
    }
    std::printf("\nFigures are from one run on a shared, noisy machine: compare them as ratios within it.\n");
    return 0;
}
