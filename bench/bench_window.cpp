// What the terminal's window costs on a display beside a bare Qt window of the
// same size, each in processes of its own, in one run:
//   - CPU (% of one core) and polls a second while the terminal polls
//     "Stream 1 (streaming)" of our real library (a byte on every poll), beside
//     a bare window whose timer ticks as often and does nothing;
//   - the same while it polls a served board (the reference board server) with
//     nothing arriving, every 10 ms: a poll is then one status exchange;
//   - process start to window mapped and to first paint, beside a bare window
//     with one label of text (median of several starts each).
// Run it on a real X server (xvfb-run, the xcb platform): that is where drawing
// costs what it costs a user. Without arguments it runs itself as the children.
//
//   bench_window
//   bench_window --child stream form|served|bare INTERVAL_MS SECONDS WIDTH HEIGHT
//   bench_window --child start form|bare WIDTH HEIGHT
#include "bench_measure.h"
#include "reference_server.h"
#include "pane/terminal_pane.h"
#include "window/form1.h"
#include "app/large_blocks.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <time.h>
#include <vector>

namespace {

constexpr const char *kStreamBoard = "Stream 1 (streaming)";
constexpr const char *kServedBoard = "Bench idle board";
constexpr int kStarts = 10;
constexpr int kStreamSeconds = 3;
constexpr int kIdleSeconds = 10;
constexpr int kWarmUpMs = 500;
constexpr int kRounds = 3;
// Only a guard against a child that never shows its window.
constexpr int kChildTimeoutMs = 120000;

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Tells when the watched window was first exposed (mapped, by the display's
// word) and when the event in which the window first painted was done with.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    QWidget *watched = nullptr;
    qint64 mappedNs = 0;
    qint64 paintedNs = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (watched && !mappedNs && event->type() == QEvent::Expose && receiver == watched->windowHandle())
            mappedNs = monotonicNs();
        if (watched && receiver == watched && event->type() == QEvent::Paint)
            paintSeen_ = true;
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (depth_ == 0 && mappedNs && paintSeen_ && !paintedNs) {
            paintedNs = monotonicNs();
            QTimer::singleShot(0, this, &QCoreApplication::quit);
        }
        return result;
    }

private:
    int depth_ = 0;
    bool paintSeen_ = false;
};

struct StreamFigures
{
    double pollsPerSecond = 0;
    double cpuPercent = 0;
    double xCpuPercent = -1;
    long long bytesShown = -1;
};

// Counts `ticks` over the measured window and reports what it cost.
StreamFigures measureStream(QTimer *ticks, int seconds, const std::function<long long()> &shown)
{
    QEventLoop warm;
    QTimer::singleShot(kWarmUpMs, &warm, &QEventLoop::quit);
    warm.exec();

    long long polls = 0;
    QObject::connect(ticks, &QTimer::timeout, [&polls] { ++polls; });
    const long long shownBefore = shown();
    const pid_t xServer = xServerPid();
    const double xBefore = processCpuSeconds(xServer);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    const double xAfter = processCpuSeconds(xServer);

    StreamFigures f;
    f.pollsPerSecond = double(polls) / elapsed;
    f.cpuPercent = 100.0 * cpu / elapsed;
    if (xBefore >= 0 && xAfter >= 0)
        f.xCpuPercent = 100.0 * (xAfter - xBefore) / elapsed;
    const long long shownAfter = shown();
    if (shownBefore >= 0)
        f.bytesShown = shownAfter - shownBefore;
    return f;
}

int childStream(int argc, char *argv[], const char *board, int intervalMs, int seconds, QSize size)
{
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    StreamFigures f;
    if (board) {
        Form1 window;
        window.show();
        auto *connection = window.findChild<QComboBox *>(QStringLiteral("cboConnection"));
        auto *interval = window.findChild<QSpinBox *>(QStringLiteral("numPoll"));
        auto *timer = window.findChild<QTimer *>(QStringLiteral("tmrPoll"));
        auto *in = window.findChild<TerminalPane *>(QStringLiteral("txtIn"));
        const int entry = connection ? connection->findText(QLatin1String(board)) : -1;
        if (!window.isVisible() || entry < 0 || !interval || !timer || !in) {
            std::fprintf(stderr, "bench_window: no \"%s\" board to poll\n", board);
            return 2;
        }
        connection->setCurrentIndex(entry);
        interval->setValue(intervalMs);
        f = measureStream(timer, seconds, [in] { return static_cast<long long>(in->text().size()); });
        interval->setValue(0);
    } else {
        QWidget window;
        window.resize(size);
        window.show();
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [] {});
        timer.start(intervalMs);
        f = measureStream(&timer, seconds, [] { return -1LL; });
    }
    std::printf("%f %f %f %lld\n", f.pollsPerSecond, f.cpuPercent, f.xCpuPercent, f.bytesShown);
    return 0;
}

int childStart(int argc, char *argv[], bool form, QSize size)
{
    // As the terminal's main starts: the application, the window, show.
    TimedApplication app(argc, argv);
    QWidget *window = nullptr;
    if (form) {
        window = new Form1;
    } else {
        window = new QWidget;
        auto *label = new QLabel(QStringLiteral("Ready"), window);
        label->move(10, 10);
        window->resize(size);
    }
    app.watched = window;
    window->show();
    QTimer::singleShot(kChildTimeoutMs, &app, &QCoreApplication::quit);
    QApplication::exec();
    std::printf("%lld %lld %d %d\n", static_cast<long long>(app.mappedNs), static_cast<long long>(app.paintedNs),
                window->width(), window->height());
    delete window;
    return app.paintedNs ? 0 : 1;
}

// Runs this program as a child and returns its one line of figures.
QList<QByteArray> runChild(const QStringList &args, qint64 *startedNs = nullptr)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 started = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!child.waitForFinished(kChildTimeoutMs) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_window: child %s failed\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    if (startedNs)
        *startedNs = started;
    return child.readAllStandardOutput().trimmed().split(' ');
}

QStringList sizeArgs(QSize size)
{
    return {QString::number(size.width()), QString::number(size.height())};
}

StreamFigures streamChild(const QString &kind, int intervalMs, QSize size, int seconds = kStreamSeconds)
{
    const QList<QByteArray> out =
        runChild(QStringList{QStringLiteral("stream"), kind, QString::number(intervalMs), QString::number(seconds)}
                 + sizeArgs(size));
    StreamFigures f;
    if (out.size() == 4) {
        f.pollsPerSecond = out[0].toDouble();
        f.cpuPercent = out[1].toDouble();
        f.xCpuPercent = out[2].toDouble();
        f.bytesShown = out[3].toLongLong();
    }
    return f;
}

struct StartFigures
{
    double mappedMs = 0;
    double paintedMs = 0;
    QSize size;
};

StartFigures startChild(bool form, QSize size)
{
    qint64 started = 0;
    const QList<QByteArray> out = runChild(
        QStringList{QStringLiteral("start"), form ? QStringLiteral("form") : QStringLiteral("bare")} + sizeArgs(size),
        &started);
    StartFigures f;
    if (out.size() == 4) {
        f.mappedMs = double(out[0].toLongLong() - started) / 1e6;
        f.paintedMs = double(out[1].toLongLong() - started) / 1e6;
        f.size = QSize(out[2].toInt(), out[3].toInt());
    }
    return f;
}

int driver(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("Window on the \"%s\" platform%s, beside a bare Qt window of the same size; each\n"
                "figure from processes of its own, compared within this run.\n\n",
                platform.isEmpty() ? "default" : platform.constData(),
                qEnvironmentVariableIsSet("DISPLAY") ? (" (DISPLAY " + qgetenv("DISPLAY") + ")").constData() : "");

    // The first start also warms the disk cache and tells the window's size.
    const QSize formSize = startChild(true, QSize()).size;

    std::vector<double> mapped[2], painted[2];
    for (int i = 0; i < kStarts; ++i) {
        for (int form = 0; form < 2; ++form) {
            const StartFigures f = startChild(form == 1, formSize);
            mapped[form].push_back(f.mappedMs);
            painted[form].push_back(f.paintedMs);
        }
    }
    const double mappedBare = median(mapped[0]), mappedForm = median(mapped[1]);
    const double paintedBare = median(painted[0]), paintedForm = median(painted[1]);
    std::printf("Start (median of %d starts each, %dx%d):\n", kStarts, formSize.width(), formSize.height());
    std::printf("%28s | %10s %10s %8s\n", "", "terminal", "bare", "ratio");
    std::printf("%28s | %10.1f %10.1f %8.2f\n", "start to window mapped, ms", mappedForm, mappedBare,
                mappedForm / mappedBare);
    std::printf("%28s | %10.1f %10.1f %8.2f\n\n", "start to first paint, ms", paintedForm, paintedBare,
                paintedForm / paintedBare);
    std::fflush(stdout);

    std::printf("Polling \"%s\" (a byte every poll) for %d s after %d ms warm-up, beside a bare\n"
                "window whose timer ticks as often; CPU in %% of one core, the X server's apart:\n",
                kStreamBoard, kStreamSeconds, kWarmUpMs);
    std::printf("%8s %6s | %9s %7s %7s %9s | %9s %7s %7s | %9s %9s\n", "interval", "round", "polls/s", "CPU %",
                "X CPU %", "bytes", "bare t/s", "CPU %", "X CPU %", "CPU ratio", "polls/bare");
    const int intervals[] = {1, 10};
    double cpuRatio[2] = {}, pollRatio[2] = {};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> cpu, polls;
        for (int round = 1; round <= kRounds; ++round) {
            const StreamFigures bare = streamChild(QStringLiteral("bare"), intervals[k], formSize);
            const StreamFigures form = streamChild(QStringLiteral("form"), intervals[k], formSize);
            cpu.push_back(form.cpuPercent / bare.cpuPercent);
            polls.push_back(form.pollsPerSecond / bare.pollsPerSecond);
            std::printf("%6d ms %6d | %9.1f %7.2f %7.2f %9lld | %9.1f %7.2f %7.2f | %9.2f %9.3f\n", intervals[k],
                        round, form.pollsPerSecond, form.cpuPercent, form.xCpuPercent, form.bytesShown,
                        bare.pollsPerSecond, bare.cpuPercent, bare.xCpuPercent, cpu.back(), polls.back());
            std::fflush(stdout);
        }
        cpuRatio[k] = median(cpu);
        pollRatio[k] = median(polls);
    }

    // A served board with nothing to send: every poll one status exchange over its socket.
    RuntimeFolder runtime;
    const auto server = startReferenceServer(QLatin1String(kServedBoard));
    double idleRatio = -1;
    if (server) {
        std::printf("\nPolling the served board \"%s\" (nothing arriving) every 10 ms for %d s, beside a bare\n"
                    "window with a 10 ms timer:\n",
                    kServedBoard, kIdleSeconds);
        std::printf("%8s %6s | %9s %7s | %9s %7s | %9s\n", "interval", "round", "polls/s", "CPU %", "bare t/s", "CPU %",
                    "CPU ratio");
        std::vector<double> cpu;
        for (int round = 1; round <= kRounds; ++round) {
            const StreamFigures bare = streamChild(QStringLiteral("bare"), 10, formSize, kIdleSeconds);
            const StreamFigures form = streamChild(QStringLiteral("served"), 10, formSize, kIdleSeconds);
            cpu.push_back(form.cpuPercent / bare.cpuPercent);
            std::printf("%6d ms %6d | %9.1f %7.2f | %9.1f %7.2f | %9.2f\n", 10, round, form.pollsPerSecond,
                        form.cpuPercent, bare.pollsPerSecond, bare.cpuPercent, cpu.back());
            std::fflush(stdout);
        }
        idleRatio = median(cpu);
    } else {
        std::printf("\nNo reference board server: the served board was not measured.\n");
    }

    std::printf("\nGoals (this run):\n");
    std::printf("  streaming at 1 ms, CPU / bare 1 ms timer window   <= 2.5  : %6.2f\n", cpuRatio[0]);
    std::printf("  streaming at 1 ms, polls/s / bare ticks/s         >= 0.97 : %6.3f\n", pollRatio[0]);
    std::printf("  receiving at 10 ms, CPU / bare 10 ms timer window <= 1.5  : %6.2f\n", cpuRatio[1]);
    std::printf("  served board idle at 10 ms, CPU / bare 10 ms timer <= 1.5  : %6.2f\n", idleRatio);
    std::printf("  start to window mapped / bare window with a label <= 1.3  : %6.2f\n", mappedForm / mappedBare);
    std::printf("  start to first paint / bare window with a label   <= 1.2  : %6.2f\n", paintedForm / paintedBare);
    std::printf("\nThe streaming ratios are the medians of %d rounds. Figures are from one run on a shared,\n"
                "noisy machine: compare them as ratios within this run.\n",
                kRounds);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
        // Qt sees only the program's name, as in the terminal's own main.
        int qtArgc = 1;
        const auto number = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
        const bool form = argc > 3 && std::strcmp(argv[3], "form") == 0;
        const bool served = argc > 3 && std::strcmp(argv[3], "served") == 0;
        if (argc > 2 && std::strcmp(argv[2], "stream") == 0)
            return childStream(qtArgc, argv, form ? kStreamBoard : served ? kServedBoard : nullptr, number(4),
                               number(5), QSize(number(6), number(7)));
        if (argc > 2 && std::strcmp(argv[2], "start") == 0)
            return childStart(qtArgc, argv, form, QSize(number(4), number(5)));
        std::fprintf(stderr, "bench_window: unknown child\n");
        return 2;
    }
    return driver(argc, argv);
}
