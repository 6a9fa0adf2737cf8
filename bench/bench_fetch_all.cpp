// "Fetch All Waiting Bytes" on our real library's "Stream 1 (streaming)", which
// always holds a byte: the window polls at 10 ms and takes what each poll's
// bound allows.
//   - bytes a second into the panes, every byte in order (0, 1, ..., 255, 0, ...);
//   - CPU per received byte, with the panes at 1 k characters and at 10 M
//     (median of alternating rounds, and their ratio);
//   - key press to its QorPutReg while the window streams: median, p99, worst.
// Run it under xvfb-run with QT_QPA_PLATFORM=xcb too: drawing costs there what it
// costs a user. It says whether the library offered the block read.
//
//   bench_fetch_all [--seconds S] [--rounds N]
#include "bench_measure.h"
#include "link/optional_entries.h"
#include "pane/terminal_pane.h"
#include "window/form1.h"
#include "window/interval_box.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

namespace {

constexpr const char *kStreamBoard = "Stream 1 (streaming)";
constexpr int kIntervalMs = 10;
constexpr qsizetype kSmallPane = 1'000;
constexpr qsizetype kLongPane = 10'000'000;
constexpr int kKeyPresses = 300;
constexpr int kKeyGapMs = 17; // not a multiple of the poll interval

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// When the last key press was posted, and when its byte reached the library.
qint64 g_keyPostedNs = 0;
std::vector<double> g_keyLatencyMs;

using PutRegFn = int32_t (*)(QorHandle, uint8_t, uint8_t, int32_t *, uint16_t *);

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The stream's bytes from `first` on: what a pane holds once filled with them.
QString streamText(qsizetype count, std::uint8_t first = 0)
{
    QString text(count, Qt::Uninitialized);
    for (qsizetype i = 0; i < count; ++i)
        text[i] = QChar(char16_t(std::uint8_t(first + i)));
    return text;
}

// Whether the pane's characters from `from` on each follow the one before.
bool inOrder(const TerminalPane &pane, qsizetype from)
{
    const QString text = pane.text();
    for (qsizetype i = std::max<qsizetype>(from, 1); i < text.size(); ++i) {
        if (text[i].unicode() != ((text[i - 1].unicode() + 1) & 0xFF)) {
            std::printf("  out of order at character %lld: U+%04x after U+%04x\n", static_cast<long long>(i),
                        text[i].unicode(), text[i - 1].unicode());
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int32_t QorPutReg(QorHandle hif, uint8_t addr, uint8_t bData, int32_t *pErr, uint16_t *pReserved)
{
    static const auto real = reinterpret_cast<PutRegFn>(dlsym(RTLD_NEXT, "QorPutReg"));
    if (!real) {
        std::fprintf(stderr, "bench_fetch_all: QorPutReg not found in the library\n");
        std::exit(2);
    }
    if (g_keyPostedNs) {
        g_keyLatencyMs.push_back(double(monotonicNs() - g_keyPostedNs) / 1e6);
        g_keyPostedNs = 0;
    }
    return real(hif, addr, bData, pErr, pReserved);
}

class BenchFetchAll
{
public:
    int run(int seconds, int rounds);

private:
    struct Stream
    {
        double bytesPerSecond = 0;
        double cpuNsPerByte = 0;
        bool ordered = false;
    };
    Stream stream(qsizetype paneChars, int seconds);
    void keyPresses();

    Form1 form_;
};

BenchFetchAll::Stream BenchFetchAll::stream(qsizetype paneChars, int seconds)
{
    // Both receiving panes as long as asked, ending where the board goes on.
    form_.btnClear->click();
    const QString fill = streamText(paneChars);
    form_.txtTerm->appendText(fill);
    form_.txtIn->appendText(fill);
    runFor(300); // the board's own count goes on from wherever it is: skip the seam

    const qsizetype fromIn = form_.txtIn->characterCount();
    const qsizetype fromTerm = form_.txtTerm->characterCount();
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(seconds * 1000);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const qsizetype bytes = form_.txtIn->characterCount() - fromIn;

    Stream s;
    s.bytesPerSecond = double(bytes) / elapsed;
    s.cpuNsPerByte = bytes ? cpu * 1e9 / double(bytes) : 0;
    s.ordered = bytes > 0 && form_.txtTerm->characterCount() - fromTerm == bytes
                && inOrder(*form_.txtIn, fromIn) && inOrder(*form_.txtTerm, fromTerm);
    return s;
}

void BenchFetchAll::keyPresses()
{
    form_.btnClear->click();
    form_.txtTerm->setFocus();
    g_keyLatencyMs.clear();
    for (int i = 0; i < kKeyPresses; ++i) {
        runFor(kKeyGapMs);
        g_keyPostedNs = monotonicNs();
        QCoreApplication::postEvent(form_.txtTerm,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        QCoreApplication::postEvent(form_.txtTerm,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    }
    runFor(100);
    std::vector<double> sorted = g_keyLatencyMs;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&sorted](double q) {
        return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
    };
    std::printf("key press to QorPutReg while streaming (%zu of %d presses): median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                sorted.size(), kKeyPresses, at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back());
}

int BenchFetchAll::run(int seconds, int rounds)
{
    form_.resize(900, 600);
    form_.show();
    const int entry = form_.cboConnection->findText(QLatin1String(kStreamBoard));
    if (entry < 0) {
        std::fprintf(stderr, "bench_fetch_all: no \"%s\" in the connection list\n", kStreamBoard);
        return 2;
    }
    form_.cboConnection->setCurrentIndex(entry);
    form_.numPoll->setValue(kIntervalMs);
    form_.fetchAll_ = true;

    std::printf("fetch-all at %d ms on \"%s\", %s, platform %s\n", kIntervalMs, kStreamBoard,
                OptionalEntries::getRegs() ? "block read (QorGetRegs)" : "byte by byte (no QorGetRegs)",
                qPrintable(QGuiApplication::platformName()));
    std::vector<double> rate[2], cpu[2];
    bool ordered = true;
    for (int r = 0; r < rounds; ++r) {
        for (int size = 0; size < 2; ++size) {
            const Stream s = stream(size == 0 ? kSmallPane : kLongPane, seconds);
            rate[size].push_back(s.bytesPerSecond);
            cpu[size].push_back(s.cpuNsPerByte);
            ordered = ordered && s.ordered;
            std::printf("  round %d, panes at %lld characters: %.0f bytes/s, %.1f ns CPU a byte, %s\n", r + 1,
                        static_cast<long long>(size == 0 ? kSmallPane : kLongPane), s.bytesPerSecond, s.cpuNsPerByte,
                        s.ordered ? "in order" : "NOT IN ORDER");
        }
    }
    const double small = median(cpu[0]);
    const double large = median(cpu[1]);
    std::printf("bytes a second into the panes: %.0f (1 k), %.0f (10 M); every byte in order: %s\n",
                median(rate[0]), median(rate[1]), ordered ? "yes" : "NO");
    std::printf("CPU a received byte: %.1f ns (1 k), %.1f ns (10 M); ratio 10 M / 1 k: %.2f\n", small, large,
                small > 0 ? large / small : 0.0);
    keyPresses();
    form_.close();
    return ordered ? 0 : 1;
}

int main(int argc, char *argv[])
{
    int seconds = 2;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
    // The user's own settings stay out of it.
    QStandardPaths::setTestModeEnabled(true);
    BenchFetchAll bench;
    return bench.run(seconds, rounds);
}
