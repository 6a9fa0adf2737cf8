// What appending a block costs a terminal pane as it grows, and what the time
// column costs it in memory: a board that streams hands the pane thousands of
// characters a call, many calls a second. A block's cost is measured appended
// alone and appended then drawn, at a pane of 1 k characters and at one of
// 10 M, with the time column off and on; the memory is the heap a pane takes
// for 10 M characters in printed rows of 80 with the time column on.
#include "bench_measure.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QStandardPaths>

#include <malloc.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kSizes[] = {1'000, 10'000'000};
constexpr int kLineLengths[] = {80, 0}; // 80: printed rows ended by CR LF; 0: one row that never ends
constexpr int kBlock = 4096;
constexpr int kBlocksPerSample = 16;
constexpr int kSamples = 9;
constexpr int kMemoryChars = 10'000'000;
constexpr qint64 kPaintWaitMs = 60000;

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

void runUntilPainted(const PaintCounter &painted, int before)
{
    QElapsedTimer waited;
    waited.start();
    while (painted.count == before) {
        QCoreApplication::processEvents();
        if (waited.elapsed() > kPaintWaitMs) {
            std::fprintf(stderr, "bench_pane_append: the pane was never painted\n");
            std::exit(1);
        }
    }
}

std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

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

struct BlockFigures
{
    double appendNsPerChar = 0; // appends alone
    double drawnUsPerBlock = 0; // an append and the paint that shows it
};

BlockFigures measureBlocks(TimeColumn times, int size, int lineLength)
{
    const auto pane = makePane(times);
    const std::vector<QString> blocks = [lineLength] {
        std::vector<QString> made;
        for (int b = 0; b < kBlocksPerSample; ++b)
            made.push_back(stream(qsizetype(b) * kBlock, kBlock, lineLength));
        return made;
    }();
    PaintCounter painted;
    pane->viewport()->installEventFilter(&painted);
    std::vector<double> appendNs;
    std::vector<double> drawnUs;
    for (int s = 0; s < kSamples; ++s) {
        fill(*pane, size, lineLength);
        // Many calls between two frames: only the appends.
        QElapsedTimer clock;
        clock.start();
        for (const QString &block : blocks)
            pane->appendText(block, PaneDirection::Received);
        appendNs.push_back(double(clock.nsecsElapsed()) / (kBlocksPerSample * kBlock));
        const int before = painted.count;
        runUntilPainted(painted, before);
        // One call a frame: the append and its drawing.
        for (const QString &block : blocks) {
            const int drawnBefore = painted.count;
            QElapsedTimer step;
            step.start();
            pane->appendText(block, PaneDirection::Received);
            runUntilPainted(painted, drawnBefore);
            drawnUs.push_back(double(step.nsecsElapsed()) / 1e3);
        }
    }
    pane->viewport()->removeEventFilter(&painted);
    return {median(appendNs), median(drawnUs)};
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
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_pane_append"));

    std::printf("Blocks of %d characters appended to the combined pane (800x600, both directions told)\n"
                "on the \"%s\" platform; medians of %d samples of %d blocks.\n",
                kBlock, qPrintable(QGuiApplication::platformName()), kSamples, kBlocksPerSample);
    std::printf("%-10s %-9s %10s | %16s %8s | %16s %8s\n", "rows", "column", "N chars", "append ns/char", "x 1k",
                "drawn us/block", "x 1k");
    double worstRatio = 0;
    for (const TimeColumn times : {TimeColumn::None, TimeColumn::TimeOfDay}) {
        for (const int lineLength : kLineLengths) {
            BlockFigures small;
            for (const int size : kSizes) {
                const BlockFigures f = measureBlocks(times, size, lineLength);
                if (size == kSizes[0])
                    small = f;
                const double appendRatio = f.appendNsPerChar / small.appendNsPerChar;
                const double drawnRatio = f.drawnUsPerBlock / small.drawnUsPerBlock;
                worstRatio = std::max({worstRatio, appendRatio, drawnRatio});
                std::printf("%-10s %-9s %10d | %16.2f %8.2f | %16.1f %8.2f\n",
                            lineLength > 0 ? "80 + CRLF" : "one row", nameOf(times), size, f.appendNsPerChar,
                            appendRatio, f.drawnUsPerBlock, drawnRatio);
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
