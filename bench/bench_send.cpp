// Sending and recording on our real library's streaming board, which takes every
// byte: what one byte of a file send costs beside one typed byte, how soon the
// window answers an input event while a send runs, and what recording adds to
// the CPU of a poll tick at 1 ms.
//
//   bench_send [--megabytes N]      (QT_QPA_PLATFORM=xcb under xvfb-run to count drawing)
//   bench_send --board NAME --bytes N   only the file send, to board NAME: prints
//                                        the microseconds a byte took (bench_script)
#include "bench_measure.h"
#include "session/session_recorder.h"
#include "session/session_tools.h"
#include "window/form1.h"
#include "window/interval_box.h"
#include "pane/terminal_pane.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr const char *kStreamBoard = "Stream 1 (streaming)";
constexpr int kTypedBytes = 20'000;
// The screen's pace: a typing loop lets the window draw this often.
constexpr qint64 kFrameMs = 16;
constexpr int kInputEveryMs = 5;
constexpr int kRecordRounds = 5;
constexpr int kIdleMs = 3000;
constexpr int kRecordWindowMs = 2000;

// A key press of a key that types nothing, stamped when another thread posted it.
class StampedKey : public QKeyEvent
{
public:
    StampedKey()
        : QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier)
        , posted(std::chrono::steady_clock::now())
    {
    }
    std::chrono::steady_clock::time_point posted;
};

// Receives the stamped keys and keeps how long each waited for the window's thread.
class InputProbe : public QObject
{
public:
    std::vector<double> waitedMs;

protected:
    bool event(QEvent *event) override
    {
        if (auto *key = dynamic_cast<StampedKey *>(event)) {
            waitedMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - key->posted).count());
            return true;
        }
        return QObject::event(event);
    }
};

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class BenchSend
{
public:
    explicit BenchSend(Form1 &form)
        : form_(form)
    {
    }

    bool selectStream() { return selectBoard(QLatin1String(kStreamBoard)); }
    bool selectBoard(const QString &name)
    {
        const int entry = form_.cboConnection->findText(name);
        if (entry < 0)
            return false;
        form_.cboConnection->setCurrentIndex(entry);
        return true;
    }

    void clearPanes() { form_.btnClear_Click(); }
    void setPoll(int ms) { form_.numPoll->setValue(ms); }

    // Microseconds a typed byte takes: key press handled (exchange, report, both
    // panes), the window drawing at the screen's pace.
    double typedByteUs()
    {
        QElapsedTimer total, frame;
        total.start();
        frame.start();
        for (int i = 0; i < kTypedBytes; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QCoreApplication::sendEvent(form_.txtOut, &press);
            if (frame.elapsed() >= kFrameMs) {
                QCoreApplication::processEvents();
                frame.start();
            }
        }
        QCoreApplication::processEvents();
        return double(total.nsecsElapsed()) / 1e3 / kTypedBytes;
    }

    struct SendFigures
    {
        double usPerByte = 0;
        qsizetype sent = 0;
        std::vector<double> inputWaitMs;
    };

    // Sends `bytes` as "Send File" does, with input events posted from another
    // thread throughout.
    SendFigures send(const QByteArray &bytes)
    {
        SendFigures figures;
        InputProbe probe;
        std::atomic<bool> sending{true};
        std::thread poster([&] {
            while (sending) {
                QCoreApplication::postEvent(&probe, new StampedKey);
                std::this_thread::sleep_for(std::chrono::milliseconds(kInputEveryMs));
            }
        });
        QEventLoop loop;
        QObject::connect(form_.sessionTools->sender_, &ByteSender::finished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        if (bytes.isEmpty()) {
            // No send: the same window polling alone, for how long events wait anyway.
            QTimer::singleShot(kIdleMs, &loop, &QEventLoop::quit);
        } else {
            form_.sessionTools->startSend(bytes, QStringLiteral("bench"), 0);
        }
        loop.exec();
        const double us = double(clock.nsecsElapsed()) / 1e3;
        sending = false;
        poster.join();
        QCoreApplication::processEvents();
        figures.sent = form_.sessionTools->sender_->sentCount();
        figures.usPerByte = us / double(std::max<qsizetype>(figures.sent, 1));
        figures.inputWaitMs = probe.waitedMs;
        return figures;
    }

    // CPU seconds per poll tick at 1 ms over a while, recording or not.
    double cpuPerTick(const QString &recordTo, SessionRecorder::Format format)
    {
        if (!recordTo.isEmpty() && !form_.sessionTools->recorder_->start(recordTo, format)) {
            std::fprintf(stderr, "bench_send: cannot record to %s\n", qPrintable(recordTo));
            std::exit(1);
        }
        qint64 ticks = 0;
        const auto counting = QObject::connect(form_.tmrPoll, &QTimer::timeout, [&ticks] { ++ticks; });
        const double before = cpuSeconds();
        setPoll(1);
        runFor(kRecordWindowMs);
        setPoll(0);
        const double cpu = cpuSeconds() - before;
        QObject::disconnect(counting);
        form_.sessionTools->recorder_->stop();
        clearPanes();
        return cpu / double(std::max<qint64>(ticks, 1));
    }

    // CPU seconds the recorder alone takes per byte, its writes and syncs to the
    // disk included: less at the mercy of a noisy machine than a whole tick.
    static double recorderCpuPerByte(const QString &path, SessionRecorder::Format format)
    {
        SessionRecorder recorder;
        if (!recorder.start(path, format))
            std::exit(1);
        constexpr int kBytes = 200'000;
        const double before = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < kBytes; ++i) {
            recorder.record(i % 2 ? DataDirection::Sent : DataDirection::Received,
                            QByteArray(1, static_cast<char>(i)), std::chrono::system_clock::now());
            // About one byte a millisecond, as the 1 ms poll gives them.
            if (i % 64 == 0)
                QCoreApplication::processEvents();
        }
        recorder.stop();
        return (cpuSeconds() - before) / kBytes;
    }

private:
    Form1 &form_;
};

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    double megabytes = 1;
    const char *board = nullptr;
    long long boardBytes = 65536;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::atof(argv[i + 1]);
        else if (std::strcmp(argv[i], "--board") == 0)
            board = argv[i + 1];
        else if (std::strcmp(argv[i], "--bytes") == 0)
            boardBytes = std::atoll(argv[i + 1]);
    }
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    Form1 form;
    form.show();
    BenchSend bench(form);
    if (board) {
        // A served board must be up before the window lists the boards at start.
        if (!form.isVisible() || !bench.selectBoard(QString::fromLocal8Bit(board))) {
            std::fprintf(stderr, "bench_send: board %s is not listed\n", board);
            return 1;
        }
        QByteArray bytes(qsizetype(boardBytes), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 7);
        const BenchSend::SendFigures send = bench.send(bytes);
        if (send.sent != bytes.size()) {
            std::fprintf(stderr, "bench_send: %lld of %lld bytes went\n", static_cast<long long>(send.sent),
                         static_cast<long long>(bytes.size()));
            return 1;
        }
        std::printf("%.3f\n", send.usPerByte);
        return 0;
    }
    if (!form.isVisible() || !bench.selectStream()) {
        std::fprintf(stderr, "bench_send: the window did not start with the streaming board listed\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    std::printf("Sending and recording on \"%s\", platform \"%s\", polling every 10 ms while sending.\n",
                kStreamBoard, qPrintable(QGuiApplication::platformName()));

    bench.clearPanes();
    const double typed = bench.typedByteUs();
    bench.clearPanes();

    QByteArray bytes(qsizetype(megabytes * 1024 * 1024), Qt::Uninitialized);
    std::mt19937 rng(12);
    for (char &b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    const BenchSend::SendFigures idle = bench.send(QByteArray());
    const BenchSend::SendFigures send = bench.send(bytes);
    bench.clearPanes();
    if (send.sent != bytes.size()) {
        std::fprintf(stderr, "bench_send: %lld of %lld bytes went\n", static_cast<long long>(send.sent),
                     static_cast<long long>(bytes.size()));
        return 1;
    }
    std::printf("\nA typed byte (key press, exchange, report, both panes; drawn every %lld ms): %.2f us\n",
                static_cast<long long>(kFrameMs), typed);
    std::printf("A byte of a %.1f MB send (the same exchange, report and panes, in slices):  %.2f us\n", megabytes,
                send.usPerByte);
    std::printf("Input events posted every %d ms during the send: %zu, waited p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                kInputEveryMs, send.inputWaitMs.size(), median(send.inputWaitMs), percentile(send.inputWaitMs, 0.99),
                percentile(send.inputWaitMs, 1.0));
    std::printf("  the same for %d ms with no send (polling only):    %zu, waited p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                kIdleMs, idle.inputWaitMs.size(), median(idle.inputWaitMs), percentile(idle.inputWaitMs, 0.99),
                percentile(idle.inputWaitMs, 1.0));

    // Rounds alternate so that the machine's noise falls on both sides.
    bench.setPoll(0);
    std::vector<double> plain, timeline, raw;
    for (int r = 0; r < kRecordRounds; ++r) {
        plain.push_back(bench.cpuPerTick(QString(), SessionRecorder::Format::Timeline));
        timeline.push_back(bench.cpuPerTick(dir.filePath(QStringLiteral("timeline-%1.txt").arg(r)), SessionRecorder::Format::Timeline));
        raw.push_back(bench.cpuPerTick(dir.filePath(QStringLiteral("raw-%1.bin").arg(r)), SessionRecorder::Format::ReceivedRaw));
    }
    const double base = median(plain);
    std::printf("\nCPU of a poll tick at 1 ms (a byte on every tick), median of %d rounds of %d ms:\n", kRecordRounds,
                kRecordWindowMs);
    std::printf("  not recording %.2f us, recording raw %.2f us, recording the timeline %.2f us\n", base * 1e6,
                median(raw) * 1e6, median(timeline) * 1e6);

    const double rawAlone = BenchSend::recorderCpuPerByte(dir.filePath(QStringLiteral("alone.bin")), SessionRecorder::Format::ReceivedRaw);
    const double timelineAlone = BenchSend::recorderCpuPerByte(dir.filePath(QStringLiteral("alone.txt")), SessionRecorder::Format::Timeline);
    std::printf("  the recorder alone, per byte with its writes and syncs: raw %.2f us, timeline %.2f us\n",
                rawAlone * 1e6, timelineAlone * 1e6);

    std::printf("\nGoals:\n");
    std::printf("  send's byte / typed byte            <= 1.2   : %6.2f\n", send.usPerByte / typed);
    std::printf("  input event waited, p99 during send <= 50 ms : %6.2f  (%.2f with no send)\n",
                percentile(send.inputWaitMs, 0.99), percentile(idle.inputWaitMs, 0.99));
    std::printf("  recording adds to a tick's CPU      <= 10 %%  : %6.1f (raw) %6.1f (timeline), whole ticks\n",
                100.0 * (median(raw) - base) / base, 100.0 * (median(timeline) - base) / base);
    std::printf("                                                  %6.1f (raw) %6.1f (timeline), the recorder alone\n",
                100.0 * rawAlone / base, 100.0 * timelineAlone / base);
    std::printf("\nFrom one run on a shared, noisy machine: compare the figures as ratios within it.\n");
    return 0;
}
