// What appending a block costs a terminal pane as it grows, and what the time
// column costs it in memory: a board that streams hands the pane thousands of
// characters a call, many calls a second. A block's cost is measured appended
// alone and appended then drawn, at a pane of 1 k characters and at one of
// 10 M, with the time column off and on; the memory is the heap a pane takes
// for 10 M characters in printed rows of 80 with the time column on.
#include "bench_measure.h"
#include "pane/terminal_pane.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QEvent>
#include <QStandardPaths>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSizes[] = {1'000, 1'000'000, 10'000'000};
constexpr int kLineLengths[] = {80, 0}; // 80: printed rows ended by CR LF; 0: one row that never ends
constexpr int kBlock = 4096;
constexpr int kBlocksPerSample = 16;
constexpr int kSamples = 9;
constexpr int kMemoryChars = 10'000'000;

// Character `i` of printable ASCII with CR LF after every `lineLength` (none for 0).
QChar streamAt(qsizetype i, int lineLength)
{
    const auto printable = [](qsizetype k) { return QChar(char16_t(0x20 + k % 95)); };
    if (lineLength <= 0)
        return printable(i);
    const qsizetype column = i % (lineLength + 2);
    return column == lineLength ? QChar(u'\r') : column == lineLength + 1 ? QChar(u'\n') : printable(column);
}

QString stream(qsizetype from, qsizetype n, int lineLength)
{
    QString text(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        text[i] = streamAt(from + i, lineLength);
    return text;
}

class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// The combined pane as a user sees it streaming: both directions told, the view at the bottom.
std::unique_ptr<TerminalPane> makePane(TimeColumn times)
{
    auto pane = std::make_unique<TerminalPane>();
    pane->resize(800, 600);
    pane->setTellsDirections(true);
    pane->setTimeColumn(times);
    pane->show();
    QCoreApplication::processEvents();
    return pane;
}

// Fills `pane` with `size` received characters, as the receive path would have appended them.
void fill(TerminalPane &pane, int size, int lineLength)
{
    pane.resetText(QStringLiteral(" > "));
    for (qsizetype at = 0; at < size; at += 1'000'000)
        pane.appendText(stream(at, std::min<qsizetype>(1'000'000, size - at), lineLength), PaneDirection::Received);
    QCoreApplication::processEvents();
}

// This thread's CPU time: a shared machine's waits for a core do not count.
double threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

long minorFaults()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_minflt;
}

struct BlockFigures
{
    double appendNsPerChar = 0; // appends alone, many between two frames
    double drawnUsPerBlock = 0; // an append and the paint that shows it, one a frame
    double faultsPerBlock = 0;  // pages first touched (the allocator's fresh memory)
};

// A pane at each size, measured in turns so that the machine's moods fall on both.
std::vector<BlockFigures> measureBlocks(TimeColumn times, int lineLength)
{
    std::vector<std::unique_ptr<TerminalPane>> panes;
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (const int size : kSizes) {
        panes.push_back(makePane(times));
        counters.push_back(std::make_unique<PaintCounter>());
        panes.back()->viewport()->installEventFilter(counters.back().get());
        fill(*panes.back(), size, lineLength);
    }
    std::vector<std::vector<double>> appendNs(panes.size());
    std::vector<std::vector<double>> drawnUs(panes.size());
    std::vector<std::vector<double>> faults(panes.size());
    qsizetype streamed = 0;
    for (int s = 0; s <= kSamples; ++s) {
        // The same blocks for every pane: the stream going on.
        std::vector<QString> blocks;
        for (int b = 0; b < kBlocksPerSample; ++b, streamed += kBlock)
            blocks.push_back(stream(streamed, kBlock, lineLength));
        for (std::size_t p = 0; p < panes.size(); ++p) {
            TerminalPane &pane = *panes[p];
            PaintCounter &painted = *counters[p];
            const long faultsBefore = minorFaults();
            const double before = threadCpuNs();
            for (const QString &block : blocks)
                pane.appendText(block, PaneDirection::Received);
            const double spent = threadCpuNs() - before;
            const double faulted = double(minorFaults() - faultsBefore) / kBlocksPerSample;
            runUntilPainted(painted, painted.count);
            std::vector<double> steps;
            for (const QString &block : blocks) {
                const int drawnBefore = painted.count;
                const double start = threadCpuNs();
                pane.appendText(block, PaneDirection::Received);
                runUntilPainted(painted, drawnBefore);
                steps.push_back((threadCpuNs() - start) / 1e3);
            }
            if (s == 0)
                continue; // warm-up: glyphs found, buffers grown
            appendNs[p].push_back(spent / (kBlocksPerSample * kBlock));
            faults[p].push_back(faulted);
            drawnUs[p].push_back(median(steps));
        }
    }
    std::vector<BlockFigures> figures;
    for (std::size_t p = 0; p < panes.size(); ++p) {
        panes[p]->viewport()->removeEventFilter(counters[p].get());
        figures.push_back({median(appendNs[p]), median(drawnUs[p]), median(faults[p])});
    }
    return figures;
}

// Heap bytes a character takes in a pane of `chars` received in blocks.
double measureMemory(TimeColumn times, int chars, int lineLength)
{
    malloc_trim(0);
    const std::size_t before = heapInUse();
    double perChar = 0;
    {
        const auto pane = makePane(times);
        pane->resetText(QStringLiteral(" > "));
        for (qsizetype at = 0; at < chars; at += kBlock) {
            pane->appendText(stream(at, std::min<qsizetype>(kBlock, chars - at), lineLength), PaneDirection::Received);
            if (at % (256 * kBlock) == 0)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        perChar = (double(heapInUse()) - double(before)) / chars;
    }
    return perChar;
}

const char *nameOf(TimeColumn times)
{
    return times == TimeColumn::None ? "times off" : "times on";
}

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_pane_append"));

    std::printf("Blocks of %d characters appended to the combined pane (800x600, both directions told)\n"
                "on the \"%s\" platform; this thread's CPU time, medians of %d samples of %d blocks.\n",
                kBlock, qPrintable(QGuiApplication::platformName()), kSamples, kBlocksPerSample);
    std::printf("%-10s %-9s %10s | %16s %8s %13s | %16s %8s\n", "rows", "column", "N chars", "append ns/char", "x 1k",
                "faults/block", "drawn us/block", "x 1k");
    double worstRatio = 0;
    for (const TimeColumn times : {TimeColumn::None, TimeColumn::TimeOfDay}) {
        for (const int lineLength : kLineLengths) {
            const std::vector<BlockFigures> f = measureBlocks(times, lineLength);
            for (std::size_t i = 0; i < f.size(); ++i) {
                const double appendRatio = f[i].appendNsPerChar / f[0].appendNsPerChar;
                const double drawnRatio = f[i].drawnUsPerBlock / f[0].drawnUsPerBlock;
                worstRatio = std::max({worstRatio, appendRatio, drawnRatio});
                std::printf("%-10s %-9s %10d | %16.2f %8.2f %13.1f | %16.1f %8.2f\n",
                            lineLength > 0 ? "80 + CRLF" : "one row", nameOf(times), kSizes[i], f[i].appendNsPerChar,
                            appendRatio, f[i].faultsPerBlock, f[i].drawnUsPerBlock, drawnRatio);
            }
        }
    }

    const double memoryOff = measureMemory(TimeColumn::None, kMemoryChars, 80);
    const double memoryOn = measureMemory(TimeColumn::TimeOfDay, kMemoryChars, 80);
    std::printf("\nMemory: heap growth (mallinfo2) for %d received characters in rows of 80 + CR LF,\n"
                "both directions told: times off %.2f bytes/char, times on %.2f bytes/char\n",
                kMemoryChars, memoryOff, memoryOn);

    std::printf("\nGoals:\n");
    std::printf("  block at 10 M / at 1 k, worst of the above   <= 1.5x : %6.2f\n", worstRatio);
    std::printf("  memory with times on, 10 M in rows of 80     <= 8    : %6.2f bytes/char\n", memoryOn);
    std::printf("\nFigures are from one run on a shared, noisy machine: compare them as ratios within it.\n");
    return 0;
}
