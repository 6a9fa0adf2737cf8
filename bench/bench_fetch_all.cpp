// "Fetch All Waiting Bytes" on our real library's "Stream 1 (streaming)", which
// always holds a byte: the window polls at 10 ms and takes what each poll's
// bound allows.
//   - bytes a second into the panes, every byte in order (0, 1, ..., 255, 0, ...);
//   - CPU per received byte, with the panes at 1 k characters and at 10 M
//     (median of alternating rounds, and their ratio);
//   - key press to its QorPutReg while the window streams (and in the console
//     view, which draws what streams): median, p99, worst,
//     and the event deliveries that held the loop longest meanwhile. The panes
//     start empty and grow by tens of megabytes as the keys are typed.
// Run it under xvfb-run with QT_QPA_PLATFORM=xcb too: drawing costs there what it
// costs a user. It says whether the library offered the block read.
//
//   bench_fetch_all [--seconds S] [--rounds N] [--copy-on-growth]
#include "bench_measure.h"
#include "link/optional_entries.h"
#include "session/fetch_all_choice.h"
#include "pane/terminal_pane.h"
#include "window/display_mode.h"
#include "window/form1.h"
#include "window/interval_box.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QInputDevice>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

#include <dlfcn.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <mutex>
#include <chrono>
#include <random>
#include <thread>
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

// When each key press not yet sent was posted, oldest first: every press sends
// one byte, in order, so the next QorPutReg is the oldest press's.
std::mutex g_keysMutex;
std::deque<qint64> g_keysPostedNs;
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
    {
        const qint64 now = monotonicNs();
        const std::lock_guard<std::mutex> lock(g_keysMutex);
        if (!g_keysPostedNs.empty()) {
            g_keyLatencyMs.push_back(double(now - g_keysPostedNs.front()) / 1e6);
            g_keysPostedNs.pop_front();
        }
    }
    return real(hif, addr, bData, pErr, pReserved);
}

// Each poll's channel: open to close, and the time since the poll before.
qint64 g_openedNs = 0;
qint64 g_lastCloseNs = 0;
std::vector<double> g_channelMs, g_betweenMs;

using OpenFn = int32_t (*)(QorHandle *, char *, int32_t *, uint16_t *);
using CloseFn = int32_t (*)(QorHandle, int32_t *);

extern "C" int32_t QorOpenData(QorHandle *phif, char *szName, int32_t *pErr, uint16_t *pReserved)
{
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "QorOpenData"));
    g_openedNs = monotonicNs();
    if (g_lastCloseNs)
        g_betweenMs.push_back(double(g_openedNs - g_lastCloseNs) / 1e6);
    return real(phif, szName, pErr, pReserved);
}

extern "C" int32_t QorCloseData(QorHandle hif, int32_t *pErr)
{
    static const auto real = reinterpret_cast<CloseFn>(dlsym(RTLD_NEXT, "QorCloseData"));
    const int32_t ok = real(hif, pErr);
    g_lastCloseNs = monotonicNs();
    g_channelMs.push_back(double(g_lastCloseNs - g_openedNs) / 1e6);
    return ok;
}

void printChannels(const char *what)
{
    const auto pct = [](std::vector<double> v, double q) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
    };
    std::printf("  %s: %zu polls; channel open median %.2f ms, p99 %.2f ms; between polls median %.2f ms, p99 %.2f ms\n",
                what, g_channelMs.size(), pct(g_channelMs, 0.5), pct(g_channelMs, 0.99), pct(g_betweenMs, 0.5),
                pct(g_betweenMs, 0.99));
    g_channelMs.clear();
    g_betweenMs.clear();
    g_lastCloseNs = 0;
}

// The event deliveries that held the loop longest while keys were typed: what a
// late key waited behind.
constexpr double kLongDeliveryMs = 10;
struct LongDelivery
{
    double ms;
    QByteArray what;
};
std::vector<LongDelivery> g_longDeliveries;
bool g_timeDeliveries = false;

class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the loop's own deliveries: one inside another is part of it.
        if (!g_timeDeliveries || nested_)
            return QApplication::notify(receiver, event);
        nested_ = true;
        const qint64 start = monotonicNs();
        const QByteArray what = QByteArray(receiver->metaObject()->className()) + ' '
                                + receiver->objectName().toLatin1() + " event " + QByteArray::number(event->type());
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(monotonicNs() - start) / 1e6;
        nested_ = false;
        if (ms > kLongDeliveryMs)
            g_longDeliveries.push_back({ms, what});
        return result;
    }

private:
    bool nested_ = false;
};

void printLongDeliveries()
{
    std::sort(g_longDeliveries.begin(), g_longDeliveries.end(),
              [](const LongDelivery &a, const LongDelivery &b) { return a.ms > b.ms; });
    std::printf("  event deliveries over %.0f ms: %zu", kLongDeliveryMs, g_longDeliveries.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(g_longDeliveries.size(), 3); ++i)
        std::printf("%s %.1f ms (%s)", i ? "," : "; longest", g_longDeliveries[i].ms, g_longDeliveries[i].what.constData());
    std::printf("\n");
    g_longDeliveries.clear();
    g_timeDeliveries = false;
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
    void keyPresses(const char *what, qsizetype paneChars = 0);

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

void BenchFetchAll::keyPresses(const char *what, qsizetype paneChars)
{
    // A key event names its keyboard, made on first use: make it here, in its thread.
    QInputDevice::primaryKeyboard();
    form_.btnClear->click();
    if (paneChars)
        form_.txtTerm->appendText(streamText(paneChars));
    form_.txtTerm->setFocus();
    g_keyLatencyMs.clear();
    g_keysPostedNs.clear();
    // Keys come from the display whenever the user types, also while a poll runs:
    // another thread posts them at times of its own.
    g_timeDeliveries = true;
    std::atomic<bool> done{false};
    std::thread typist([this, &done] {
        std::mt19937 rng(18);
        std::uniform_int_distribution<int> gapUs(kKeyGapMs * 500, kKeyGapMs * 1500);
        for (int i = 0; i < kKeyPresses; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(gapUs(rng)));
            {
                const std::lock_guard<std::mutex> lock(g_keysMutex);
                g_keysPostedNs.push_back(monotonicNs());
            }
            QCoreApplication::postEvent(form_.txtTerm, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                                                                     QStringLiteral("a")));
            QCoreApplication::postEvent(form_.txtTerm, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier,
                                                                     QStringLiteral("a")));
        }
        done = true;
    });
    while (!done)
        runFor(50);
    typist.join();
    runFor(100);
    std::vector<double> sorted = g_keyLatencyMs;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&sorted](double q) {
        return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())))];
    };
    printChannels(what);
    printLongDeliveries();
    std::printf("key press to QorPutReg, %s (%zu of %d presses): median %.2f ms, p99 %.2f ms, worst %.2f ms\n",
                what, sorted.size(), kKeyPresses, at(0.5), at(0.99), sorted.empty() ? 0.0 : sorted.back());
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
    form_.fetchAll->setOn(true);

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
    keyPresses("fetch-all on, streaming");
    // The same typed into the combined pane's console view, which draws the stream.
    form_.cboDisplay->setCurrentIndex(int(DisplayMode::TxRxInOne));
    form_.txtTerm->setConsoleView(true);
    keyPresses("fetch-all on, streaming, console view");
    form_.txtTerm->setConsoleView(false);
    // The same with the designed poll, one byte a tick: the machine's own noise.
    form_.fetchAll->setOn(false);
    keyPresses("fetch-all off, one byte a poll");
    // What the panes' length alone costs a key: no polls, the combined pane at 10 M.
    form_.numPoll->setValue(0);
    keyPresses("no polls, combined pane at 10 M", kLongPane);
    form_.close();
    return ordered ? 0 : 1;
}

int main(int argc, char *argv[])
{
    int seconds = 2;
    int rounds = 3;
    bool remap = true;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--copy-on-growth"))
            remap = false;
        else if (i + 1 == argc)
            break;
        else if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--rounds"))
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    // As the program does; --copy-on-growth shows what the allocator's own
    // policy costs a key.
    if (remap)
        LargeBlocks::growInPlace();
    TimedApplication app(argc, argv);
    // The user's own settings stay out of it.
    QStandardPaths::setTestModeEnabled(true);
    BenchFetchAll bench;
    return bench.run(seconds, rounds);
}
