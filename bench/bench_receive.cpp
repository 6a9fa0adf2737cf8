// What one received byte costs, from the poll tick until the window shows it, and
// how many polls a second the real timer still gets through, while the receive
// panes hold one long line with no breaks.
#include "window/form1.h"
#include "window/terminal_pane.h"

#include <fake_qorutil.h>
#include <widget_probes.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kPaneSizes[] = {1'000, 10'000, 100'000, 1'000'000};
constexpr int kMinBytes = 200;
constexpr int kMaxBytes = 2000;
// Long lines make each byte slow; the cap keeps those sizes to a handful of bytes.
constexpr qint64 kMeasureCapMs = 4000;
constexpr int kPollIntervalMs = 10;
constexpr int kPollWindowMs = 2000;
// Only a guard against a window that never paints.
constexpr qint64 kPaintWaitMs = 60000;

// Printable ASCII over and over: no line break, so the panes keep a single line.
QString printable(int n, int from = 0)
{
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = QChar(static_cast<char16_t>(0x20 + (from + i) % 95));
    return text;
}

void feed(int n)
{
    FakeQorutil &fake = FakeQorutil::instance();
    fake.toReceive.clear();
    for (const QChar c : printable(n))
        fake.toReceive.push_back(static_cast<std::uint8_t>(c.unicode()));
    // The double logs every call; keep that from growing over the run.
    fake.calls.clear();
    fake.received.clear();
}

// The pane only schedules its repaint; the window draws the dirty parts into its
// backing store when the event loop delivers the update request, as it does in the
// running program. grab() or repaint() would draw the whole window instead, and the
// paint counter on the receive pane shows that the drawing did happen.
void runUntilPainted(const EventCounter &shown, int before)
{
    QElapsedTimer waited;
    waited.start();
    while (shown.count == before) {
        QCoreApplication::processEvents();
        if (waited.elapsed() > kPaintWaitMs) {
            std::fprintf(stderr, "bench_receive: the receive pane was never painted\n");
            std::exit(1);
        }
    }
}

double cpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    const auto rank = static_cast<std::size_t>(p * double(sorted.size() - 1) + 0.5);
    return sorted[rank];
}

} // namespace

struct ReceiveFigures
{
    double medianUs = 0;
    double p90Us = 0;
    int bytes = 0;
    double pollsPerSecond = 0;
    double cpuPercent = 0;
};

class BenchReceive
{
public:
    static QString connection(const Form1 &form) { return form.cboConnection->currentText(); }

    // `form` is shown, with a connection selected; its receive panes are refilled
    // and its poll timer is left stopped.
    static ReceiveFigures measure(Form1 &form, int paneChars)
    {
        EventCounter shown(QEvent::Paint);
        form.txtIn->viewport()->installEventFilter(&shown);
        form.tmrPoll->stop();

        ReceiveFigures figures;
        fillPanes(form, paneChars, shown);
        measureBytes(form, paneChars, shown, figures);
        // Back to the size under test: the bytes above made the line longer.
        fillPanes(form, paneChars, shown);
        measurePolls(form, shown, figures);

        form.txtIn->viewport()->removeEventFilter(&shown);
        return figures;
    }

private:
    static void fillPanes(Form1 &form, int paneChars, const EventCounter &shown)
    {
        // One long append, as a burst would arrive.
        const int before = shown.count;
        const QString line = printable(paneChars);
        for (TerminalPane *pane : {form.txtTerm, form.txtIn}) {
            pane->resetText(QString());
            pane->appendText(line);
        }
        runUntilPainted(shown, before);
    }

    // Nanoseconds from the tick to the painted window.
    static qint64 receiveOne(Form1 &form, const EventCounter &shown)
    {
        const int before = shown.count;
        QElapsedTimer clock;
        clock.start();
        form.tmrPoll_Tick();
        runUntilPainted(shown, before);
        return clock.nsecsElapsed();
    }

    static void measureBytes(Form1 &form, int paneChars, const EventCounter &shown, ReceiveFigures &figures)
    {
        // A fifth of the pane at most, so the line stays near the size under test.
        const int wanted = std::clamp(paneChars / 5, kMinBytes, kMaxBytes);
        constexpr int kWarmUp = 2;
        feed(wanted + kWarmUp);
        for (int i = 0; i < kWarmUp; ++i)
            receiveOne(form, shown);

        std::vector<double> micros;
        QElapsedTimer spent;
        spent.start();
        while (int(micros.size()) < wanted && spent.elapsed() < kMeasureCapMs)
            micros.push_back(double(receiveOne(form, shown)) / 1e3);

        if (FakeQorutil::instance().received.size() != qsizetype(micros.size()) + kWarmUp) {
            std::fprintf(stderr, "bench_receive: a tick received no byte\n");
            std::exit(1);
        }
        figures.bytes = int(micros.size());
        figures.medianUs = percentile(micros, 0.5);
        figures.p90Us = percentile(micros, 0.9);
    }

    static void measurePolls(Form1 &form, const EventCounter &shown, ReceiveFigures &figures)
    {
        feed(kPollWindowMs); // more than one byte per millisecond of the window
        int polls = 0;
        const auto counting = QObject::connect(form.tmrPoll, &QTimer::timeout, [&polls] { ++polls; });
        const int paintedBefore = shown.count;

        QEventLoop loop;
        QTimer::singleShot(kPollWindowMs, &loop, &QEventLoop::quit);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        form.tmrPoll->start(kPollIntervalMs);
        loop.exec();
        form.tmrPoll->stop();
        const double seconds = double(wall.nsecsElapsed()) / 1e9;
        const double cpu = cpuSeconds() - cpuBefore;
        QObject::disconnect(counting);

        if (polls > 0 && (FakeQorutil::instance().received.size() != polls || shown.count == paintedBefore)) {
            std::fprintf(stderr, "bench_receive: polls received no byte or painted nothing\n");
            std::exit(1);
        }
        figures.pollsPerSecond = polls / seconds;
        figures.cpuPercent = 100.0 * cpu / seconds;
    }
};

int main(int argc, char *argv[])
{
    // The figures are for the offscreen platform unless asked otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    FakeQorutil &fake = FakeQorutil::instance();
    fake.devCount = 1;
    fake.names = {QByteArray("Bench")};
    fake.defaultDev = 1;

    Form1 form;
    form.show();
    if (!form.isVisible() || BenchReceive::connection(form) != QLatin1String("Bench")) {
        std::fprintf(stderr, "bench_receive: the form did not start on the bench connection\n");
        return 1;
    }

    std::printf("Receive path per byte: poll tick, register reads, both receive panes appended,\n"
                "window painted on the \"%s\" platform. The panes hold one line of N characters;\n"
                "the default display shows txtIn; txtTerm is hidden but still appended to.\n\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("%10s %14s %14s %7s %16s %8s\n", "N chars", "median us/B", "p90 us/B", "bytes",
                "polls/s @10 ms", "CPU %");
    for (const int size : kPaneSizes) {
        const ReceiveFigures f = BenchReceive::measure(form, size);
        std::printf("%10d %14.1f %14.1f %7d %16.1f %8.1f\n", size, f.medianUs, f.p90Us, f.bytes,
                    f.pollsPerSecond, f.cpuPercent);
        std::fflush(stdout);
    }
    std::printf("\nCPU %% is process CPU time over the polling window, in percent of one core.\n"
                "Figures are from one run on a shared, noisy machine: compare them as ratios\n"
                "within this run, not with other runs.\n");
    return 0;
}
