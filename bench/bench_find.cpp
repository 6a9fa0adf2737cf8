// Find in a long pane with a long pattern on repetitive text: the longest time the
// window waits on one turn of the search (its hold), and the whole find's time.
// Run: build-release/bench/bench_find
#include "pane/pane_find.h"
#include "pane/terminal_pane.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstdio>
#include <ctime>

namespace {

// CPU time of this thread: on a shared, busy machine the wall clock also counts
// the time other processes had the core.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures
{
    double longestHoldMs = 0;
    double longestCpuMs = 0;
    double totalMs = 0;
    int turns = 0;
    bool found = false;
};

Figures measure(TerminalPane &pane, const QString &query)
{
    Figures figures;
    QSignalSpy finished(&pane, &TerminalPane::findFinished);
    pane.setSelection(0, 0);
    QElapsedTimer total;
    total.start();
    QElapsedTimer turn;
    turn.start();
    double cpu = threadCpuMs();
    pane.find(query); // the first slice runs at once
    figures.longestHoldMs = double(turn.nsecsElapsed()) / 1e6;
    figures.longestCpuMs = threadCpuMs() - cpu;
    while (finished.isEmpty()) {
        turn.restart();
        cpu = threadCpuMs();
        QCoreApplication::processEvents();
        figures.longestHoldMs = std::max(figures.longestHoldMs, double(turn.nsecsElapsed()) / 1e6);
        figures.longestCpuMs = std::max(figures.longestCpuMs, threadCpuMs() - cpu);
        ++figures.turns;
    }
    figures.totalMs = double(total.nsecsElapsed()) / 1e6;
    figures.found = finished.at(0).at(0).toBool();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    TerminalPane pane;
    pane.resize(640, 400);
    pane.setReadOnly(true);
    pane.resetText(QString(10'000'000, u'a'));

    const struct
    {
        const char *name;
        QString query;
    } cases[] = {
        {"b", QStringLiteral("b")},
        {"b + 4 999 a", u'b' + QString(4'999, u'a')},
        {"b + 32 766 a (32 767, the box's limit)", u'b' + QString(32'766, u'a')},
        {"32 766 a + b", QString(32'766, u'a') + u'b'},
    };
    std::printf("Find in 10 M 'a' (offscreen), slice %lld characters:\n", static_cast<long long>(PaneFind::kSlice));
    std::printf("%-40s %10s %14s %10s %6s\n", "pattern", "hold ms", "hold CPU ms", "total ms", "turns");
    for (const auto &c : cases) {
        const Figures f = measure(pane, c.query);
        std::printf("%-40s %10.1f %14.1f %10.1f %6d%s\n", c.name, f.longestHoldMs, f.longestCpuMs, f.totalMs, f.turns,
                    f.found ? "  (found?)" : "");
    }
    return 0;
}
