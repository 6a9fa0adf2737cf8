// What the terminal panes cost as they grow, ours beside a plain QPlainTextEdit in
// the same run: one received byte from the poll tick until the window shows it,
// the polls a second the real timer still gets through, the memory a received
// character takes, and one key press typed into a pane. Our panes run with what
// a user sees on: rows ended by line ends, line-end marks shown, control marks,
// and the combined pane's two directions. Then the hex view switch and a find
// on a pane of ten million characters.
#include "bench_measure.h"
#include "plain_panes.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"
#include "window/frame_pacer.h"
#include "app/large_blocks.h"

#include <fake_qorutil.h>
#include <widget_probes.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kPaneSizes[] = {1'000, 10'000, 100'000, 1'000'000};
constexpr int kLineLengths[] = {0, 80}; // 0: one line with no breaks; 80: lines ended by CR LF
constexpr int kLongPane = 10'000'000;
constexpr int kBytes = 500;
constexpr int kKeyPresses = 300;
// A sample costs the plain text box up to half a second at 1 M; the cap keeps its
// large sizes to a handful of samples.
constexpr qint64 kMeasureCapMs = 4000;
constexpr int kPollIntervalMs = 10;
constexpr int kPollWindowMs = 2000;
constexpr int kMemoryChars = 1'000'000;

QChar printableAt(int i)
{
    return QChar(static_cast<char16_t>(0x20 + i % 95));
}

// Character `i` of a stream of printable ASCII with CR LF after every
// `lineLength` characters (none for 0), as a board prints lines.
QChar streamAt(qsizetype i, int lineLength)
{
    if (lineLength <= 0)
        return printableAt(int(i % 95));
    const qsizetype column = i % (lineLength + 2);
    return column == lineLength ? QChar(u'\r') : column == lineLength + 1 ? QChar(u'\n') : printableAt(int(column));
}

QString paneText(int n, int lineLength)
{
    QString text(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        text[i] = streamAt(i, lineLength);
    return text;
}

// The bytes the board offers next: the stream going on after `from` characters.
void feed(int n, int lineLength = 0, int from = 0)
{
    FakeQorutil &fake = FakeQorutil::instance();
    fake.toReceive.clear();
    for (int i = 0; i < n; ++i)
        fake.toReceive.push_back(static_cast<std::uint8_t>(streamAt(from + i, lineLength).unicode()));
    // The double logs every call; keep that from growing over the run.
    fake.calls.clear();
    fake.received.clear();
    fake.written.clear();
}

// Microseconds each `step` takes until `painted` has been drawn, over `count`
// steps or until the cap.
std::vector<double> timeSteps(QWidget *painted, int count, const std::function<void()> &step)
{
    EventCounter shown(QEvent::Paint);
    painted->installEventFilter(&shown);
    std::vector<double> micros;
    QElapsedTimer spent;
    spent.start();
    while (int(micros.size()) < count && spent.elapsed() < kMeasureCapMs) {
        const int before = shown.count;
        QElapsedTimer clock;
        clock.start();
        step();
        runUntilPainted(shown, before);
        micros.push_back(double(clock.nsecsElapsed()) / 1e3);
    }
    painted->removeEventFilter(&shown);
    return micros;
}

// One implementation of the panes on the real receive path.
struct Panes
{
    const char *name;
    std::function<void(const QString &)> fillReceive; // both receiving panes
    std::function<void(const QString &)> fillTyping;  // the pane typed into and the one it copies to
    std::function<void()> tick;
    std::function<void()> typeOne;
    std::function<void(QChar)> receiveUnpainted; // both receiving panes, as the poll appends
    QWidget *receivePainted;
    QWidget *typingPainted;
    QTimer *timer;
    // Painting at the screen's pace (true), as the window runs, or after every change
    // (false), so that a step's time is its own work and not the wait for a frame.
    std::function<void(bool)> paceFrames = [](bool) {};
};

struct ReceiveFigures
{
    double medianUs = 0;
    int bytes = 0;
    double pollsPerSecond = 0;
    double cpuPercent = 0;
};

ReceiveFigures measureReceive(const Panes &panes, int paneChars, int lineLength)
{
    ReceiveFigures figures;
    const QString text = paneText(paneChars, lineLength);
    panes.fillReceive(text);
    feed(kBytes + 2, lineLength, paneChars);
    panes.tick(); // warm-up
    const std::vector<double> micros = timeSteps(panes.receivePainted, kBytes, panes.tick);
    if (FakeQorutil::instance().received.size() != qsizetype(micros.size()) + 1) {
        std::fprintf(stderr, "bench_receive: a tick received no byte\n");
        std::exit(1);
    }
    figures.bytes = int(micros.size());
    figures.medianUs = median(micros);

    // Back to the size under test, then the real timer for a while.
    panes.fillReceive(text);
    feed(kPollWindowMs, lineLength, paneChars);
    EventCounter shown(QEvent::Paint);
    panes.receivePainted->installEventFilter(&shown);
    int polls = 0;
    const auto counting = QObject::connect(panes.timer, &QTimer::timeout, [&polls] { ++polls; });
    QEventLoop loop;
    QTimer::singleShot(kPollWindowMs, &loop, &QEventLoop::quit);
    panes.paceFrames(true);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    panes.timer->start(kPollIntervalMs);
    loop.exec();
    panes.timer->stop();
    panes.paceFrames(false);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    QObject::disconnect(counting);
    panes.receivePainted->removeEventFilter(&shown);
    if (polls > 0 && (FakeQorutil::instance().received.size() != polls || shown.count == 0)) {
        std::fprintf(stderr, "bench_receive: polls received no byte or painted nothing\n");
        std::exit(1);
    }
    figures.pollsPerSecond = polls / seconds;
    figures.cpuPercent = 100.0 * cpu / seconds;
    return figures;
}

double measureTyping(const Panes &panes, int paneChars)
{
    panes.fillTyping(paneText(paneChars, 0));
    feed(0);
    panes.typeOne(); // warm-up
    return median(timeSteps(panes.typingPainted, kKeyPresses, panes.typeOne));
}

// Heap bytes per character that `chars` received characters take in both
// receiving panes together, appended one at a time or in one piece per pane.
double measureMemory(const Panes &panes, int chars, bool oneAtATime)
{
    panes.fillReceive(QString());
    QCoreApplication::processEvents();
    malloc_trim(0);
    const std::size_t before = heapInUse();
    if (oneAtATime) {
        for (int i = 0; i < chars; ++i) {
            panes.receiveUnpainted(printableAt(i));
            if (i % 10'000 == 0)
                QCoreApplication::processEvents();
        }
    } else {
        panes.fillReceive(paneText(chars, 0));
    }
    QCoreApplication::processEvents();
    const std::size_t after = heapInUse();
    panes.fillReceive(QString());
    return (double(after) - double(before)) / chars;
}

void pressA(QWidget *pane)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(pane, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(pane, &release);
}

} // namespace

class BenchReceive
{
public:
    static QString connection(const Form1 &form) { return form.cboConnection->currentText(); }
    static void paceFrames(Form1 &form, bool paced)
    {
        // No fixed interval is the screen's own; a nanosecond lets every change through.
        form.framePacer->setFrameInterval(std::chrono::nanoseconds(paced ? 0 : 1));
    }

    // Form1's own panes on its own handlers.
    static Panes ours(Form1 &form)
    {
        form.tmrPoll->stop();
        return Panes{
            "ours",
            // Appended, as received bytes are: line ends stay bytes that end rows.
            [&form](const QString &text) {
                form.txtTerm->resetText(QString());
                form.txtTerm->appendText(text, PaneDirection::Received);
                form.txtIn->resetText(QString());
                form.txtIn->appendText(text);
            },
            [&form](const QString &text) {
                form.txtOut->resetText(text);
                form.txtTerm->resetText(text);
            },
            [&form] { form.tmrPoll_Tick(); },
            [&form] { pressA(form.txtOut); },
            [&form](QChar c) {
                form.txtTerm->appendText(QString(c), PaneDirection::Received);
                form.txtIn->appendText(QString(c));
            },
            form.txtIn->viewport(),
            form.txtOut->viewport(),
            form.tmrPoll,
            [&form](bool paced) { paceFrames(form, paced); },
        };
    }

    // The plain boxes on the same steps: the same library calls, the same
    // status line, the same appends.
    static Panes plain(Form1 &form, PlainPanes &boxes, QTimer &timer)
    {
        const auto tick = [&form, &boxes] {
            std::uint8_t bData = 0;
            if (form.cboConnection->currentIndex() > 0 && form.ComGetReg(&bData, false)) {
                const QString received(QChar(static_cast<char16_t>(bData)));
                boxes.term->appendText(received);
                boxes.in->appendText(received);
            }
        };
        QObject::connect(&timer, &QTimer::timeout, tick);
        boxes.out->keyPress = [&form, &boxes](QChar c) {
            if (!form.ComPutReg(static_cast<std::uint8_t>(c.unicode())))
                return false;
            boxes.term->appendText(QString(c));
            return true;
        };
        return Panes{
            "QPlainTextEdit",
            [&boxes](const QString &text) {
                boxes.term->resetText(text);
                boxes.in->resetText(text);
            },
            [&boxes](const QString &text) {
                boxes.out->resetText(text);
                boxes.term->resetText(text);
            },
            tick,
            [&boxes] { pressA(boxes.out); },
            [&boxes](QChar c) {
                boxes.term->appendText(QString(c));
                boxes.in->appendText(QString(c));
            },
            boxes.in->viewport(),
            boxes.out->viewport(),
            &timer,
        };
    }

    // The same tick with no pane appended: what the library calls, the status
    // line and the event loop cost on their own.
    static Panes none(Form1 &form, QTimer &timer)
    {
        const auto tick = [&form] {
            std::uint8_t bData = 0;
            if (form.cboConnection->currentIndex() > 0)
                form.ComGetReg(&bData, false);
        };
        QObject::connect(&timer, &QTimer::timeout, tick);
        const auto nothing = [](const QString &) {};
        return Panes{"no panes", nothing, nothing, tick, [] {}, [](QChar) {}, form.lblStatus, form.lblStatus, &timer,
                     [&form](bool paced) { paceFrames(form, paced); }};
    }

    static TerminalPane *receivePane(const Form1 &form) { return form.txtIn; }
    static QList<TerminalPane *> panes(const Form1 &form) { return {form.txtTerm, form.txtOut, form.txtIn}; }
    static QSize splitSize(const Form1 &form) { return form.pnlSplit->size(); }
    static QList<int> splitSizes(const Form1 &form) { return form.pnlSplit->sizes(); }
};

// Milliseconds from switching `pane` to the hex view (or back) until it has painted.
double timeHexSwitch(TerminalPane *pane, bool hex)
{
    EventCounter shown(QEvent::Paint);
    pane->viewport()->installEventFilter(&shown);
    QElapsedTimer clock;
    clock.start();
    pane->setHexView(hex);
    runUntilPainted(shown, 0);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    pane->viewport()->removeEventFilter(&shown);
    return ms;
}

struct FindFigures
{
    double totalMs = 0;
    double longestHoldMs = 0; // the longest the window waited for one turn of the search
    bool found = false;
};

// A find for `query` from the caret at the end, round to the start; the event
// loop runs as in the program, and each of its turns is timed.
FindFigures timeFind(TerminalPane *pane, const QString &query)
{
    FindFigures figures;
    bool finished = false;
    const auto done = QObject::connect(pane, &TerminalPane::findFinished, [&](bool found) {
        finished = true;
        figures.found = found;
    });
    QElapsedTimer total;
    total.start();
    QElapsedTimer turn;
    turn.start();
    pane->find(query);
    figures.longestHoldMs = double(turn.nsecsElapsed()) / 1e6;
    while (!finished) {
        turn.restart();
        QCoreApplication::processEvents();
        figures.longestHoldMs = std::max(figures.longestHoldMs, double(turn.nsecsElapsed()) / 1e6);
    }
    figures.totalMs = double(total.nsecsElapsed()) / 1e6;
    QObject::disconnect(done);
    return figures;
}

int main(int argc, char *argv[])
{
    // The figures are for the offscreen platform unless asked otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own policy for large blocks.
    LargeBlocks::growInPlace();
    QApplication app(argc, argv);
    // The panes' view choices go to a test folder, never the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_receive"));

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
    // Steps paint at once, as the plain boxes do: a step's time is the panes' own work,
    // not the wait for the next frame. The timed polls run paced, as the window does.
    BenchReceive::paceFrames(form, false);
    // Line-end marks on: every CR and LF draws its mark before the break.
    for (TerminalPane *pane : BenchReceive::panes(form))
        pane->setShowLineEnds(true);
    PlainPanes boxes(BenchReceive::splitSize(form), BenchReceive::splitSizes(form));
    QTimer plainTimer;
    const Panes implementations[] = {BenchReceive::ours(form), BenchReceive::plain(form, boxes, plainTimer)};
    // The plain boxes are on screen only while they are measured.
    const auto showOnly = [&boxes](std::size_t implementation) { boxes.setVisible(implementation == 1); };

    std::printf("Panes on the \"%s\" platform; \"ours\" is the terminal's pane, \"QPlainTextEdit\" the plain\n"
                "Qt text box on the same steps. Receive: poll tick, register reads through the scripted\n"
                "library, both receiving panes appended, the shown one painted at once (medians of up to\n"
                "%d bytes; a size stops after %lld ms of samples, so the plain box gets few at 1 M). Polls:\n"
                "the real timer at %d ms for %d ms with a byte waiting on every poll, our window drawn at\n"
                "the screen's pace as it runs; CPU in %% of one core.\n\n",
                qPrintable(QGuiApplication::platformName()), kBytes, static_cast<long long>(kMeasureCapMs),
                kPollIntervalMs, kPollWindowMs);

    QTimer bareTimer;
    boxes.hide();
    const ReceiveFigures bare = measureReceive(BenchReceive::none(form, bareTimer), kPaneSizes[0], 0);
    std::printf("The tick without any pane (library calls, status line, event loop): %.1f us/byte,\n"
                "%.1f polls/s, %.1f %% CPU. The panes add what the tables below show beyond that.\n\n",
                bare.medianUs, bare.pollsPerSecond, bare.cpuPercent);

    // [implementation][line layout][size]. Each implementation runs all its sizes
    // in one go: the plain box's long runs would otherwise fall between ours.
    ReceiveFigures receive[2][2][std::size(kPaneSizes)];
    for (std::size_t i = 0; i < 2; ++i) {
        showOnly(i);
        for (std::size_t l = 0; l < std::size(kLineLengths); ++l) {
            for (std::size_t s = 0; s < std::size(kPaneSizes); ++s)
                receive[i][l][s] = measureReceive(implementations[i], kPaneSizes[s], kLineLengths[l]);
        }
        implementations[i].fillReceive(QString());
    }
    for (std::size_t l = 0; l < std::size(kLineLengths); ++l) {
        if (kLineLengths[l] == 0)
            std::printf("The panes hold one line of N characters, no line breaks:\n");
        else
            std::printf("\nThe panes hold N characters in lines of %d ended by CR LF (received as bytes):\n", kLineLengths[l]);
        std::printf("%10s | %-16s %9s %6s %8s %6s | %-16s %9s %6s %8s %6s\n", "N chars", "ours us/byte", "x 1k",
                    "bytes", "polls/s", "CPU %", "plain us/byte", "x 1k", "bytes", "polls/s", "CPU %");
        for (std::size_t s = 0; s < std::size(kPaneSizes); ++s) {
            std::printf("%10d", kPaneSizes[s]);
            for (std::size_t i = 0; i < 2; ++i) {
                const ReceiveFigures &f = receive[i][l][s];
                std::printf(" | %-16.1f %9.2f %6d %8.1f %6.1f", f.medianUs, f.medianUs / receive[i][l][0].medianUs,
                            f.bytes, f.pollsPerSecond, f.cpuPercent);
            }
            std::printf("\n");
        }
    }
    std::fflush(stdout);

    std::printf("\nTyping: one key press ('a') into the transmit pane holding one line of N characters,\n"
                "through its handler (a byte sent, the combined pane appended), until painted (median):\n");
    std::printf("%10s | %14s %9s | %14s %9s\n", "N chars", "ours us", "x empty", "plain us", "x empty");
    double typing[2][2] = {};
    for (std::size_t i = 0; i < 2; ++i) {
        showOnly(i);
        typing[i][0] = measureTyping(implementations[i], 0);
        typing[i][1] = measureTyping(implementations[i], kMemoryChars);
        implementations[i].fillTyping(QString());
    }
    for (int n = 0; n < 2; ++n)
        std::printf("%10d | %14.1f %9.2f | %14.1f %9.2f\n", n == 0 ? 0 : kMemoryChars, typing[0][n],
                    typing[0][n] / typing[0][0], typing[1][n], typing[1][n] / typing[1][0]);

    std::printf("\nMemory: heap growth (mallinfo2) for %d received characters in both receiving panes\n"
                "together. Ours takes them one append at a time, as the poll does; the plain box takes\n"
                "them in one piece per pane (one at a time would take it hours), with its layout.\n",
                kMemoryChars);
    showOnly(0);
    const double oursMemory = measureMemory(implementations[0], kMemoryChars, true);
    showOnly(1);
    const double plainMemory = measureMemory(implementations[1], kMemoryChars, false);
    std::printf("%10s | %14.2f bytes/char | %14.2f bytes/char\n", "1 M", oursMemory, plainMemory);

    std::printf("\nHex view and find on the receive pane holding %d characters in lines of 80 ended\n"
                "by CR LF, until painted (find: from the end round to the start, for a text that is\n"
                "not there and one near the start; the longest turn is how long the window waited):\n",
                kLongPane);
    showOnly(0);
    TerminalPane *longPane = BenchReceive::receivePane(form);
    longPane->resetText(QString());
    longPane->appendText(paneText(kLongPane, 80));
    QCoreApplication::processEvents();
    const double toHex = timeHexSwitch(longPane, true);
    const FindFigures hexFind = timeFind(longPane, QStringLiteral("00 ff"));
    const double toText = timeHexSwitch(longPane, false);
    const FindFigures missing = timeFind(longPane, QStringLiteral("no such text"));
    longPane->setSelection(longPane->characterCount(), longPane->characterCount());
    const FindFigures nearStart = timeFind(longPane, paneText(200, 80).mid(150, 20));
    std::printf("  to hex view %.1f ms, back to text %.1f ms\n", toHex, toText);
    std::printf("  find, not there:          total %7.1f ms, longest turn %6.1f ms (%s)\n", missing.totalMs,
                missing.longestHoldMs, missing.found ? "found" : "not found");
    std::printf("  find, near the start:     total %7.1f ms, longest turn %6.1f ms (%s)\n", nearStart.totalMs,
                nearStart.longestHoldMs, nearStart.found ? "found" : "not found");
    std::printf("  find hex bytes, not there: total %6.1f ms, longest turn %6.1f ms (%s)\n", hexFind.totalMs,
                hexFind.longestHoldMs, hexFind.found ? "found" : "not found");
    longPane->resetText(QString());

    const std::size_t last = std::size(kPaneSizes) - 1;
    std::printf("\nGoals (ours | plain):\n");
    std::printf("  receive at 1 M / at 1 k, one line       <= 1.5x : %8.2f | %8.2f\n",
                receive[0][0][last].medianUs / receive[0][0][0].medianUs,
                receive[1][0][last].medianUs / receive[1][0][0].medianUs);
    std::printf("  receive at 1 M / at 1 k, 80-char lines  <= 1.5x : %8.2f | %8.2f\n",
                receive[0][1][last].medianUs / receive[0][1][0].medianUs,
                receive[1][1][last].medianUs / receive[1][1][0].medianUs);
    std::printf("  polls/s at 1 M, one line                >= 99   : %8.1f | %8.1f\n",
                receive[0][0][last].pollsPerSecond, receive[1][0][last].pollsPerSecond);
    std::printf("  CPU %% at 1 M, one line                  < 5    : %8.1f | %8.1f  (%.1f without panes)\n",
                receive[0][0][last].cpuPercent, receive[1][0][last].cpuPercent, bare.cpuPercent);
    std::printf("  memory, bytes per received character    < 8    : %8.2f | %8.2f\n", oursMemory, plainMemory);
    std::printf("  key press at 1 M / empty pane           <= 1.5x : %8.2f | %8.2f\n", typing[0][1] / typing[0][0],
                typing[1][1] / typing[1][0]);
    std::printf("  hex view switch at 10 M, each way       < 100 ms: %8.1f / %.1f\n", toHex, toText);
    std::printf("  find at 10 M, longest hold              < 100 ms: %8.1f\n",
                std::max({missing.longestHoldMs, nearStart.longestHoldMs, hexFind.longestHoldMs}));
    std::printf("\nFigures are from one run on a shared, noisy machine: compare them as ratios within\n"
                "this run, not with other runs.\n");
    return 0;
}
