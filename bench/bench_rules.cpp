// The rules on a board's stream at 1 MB/s, as the window feeds them: every
// 10 ms tick the bytes cross one by one and the panes get them as a block.
//   - CPU of the session with 20 rules (10 regular expressions, highlights and
//     marks) beside the same stream with Use Rules off, rounds alternating;
//   - every byte shown once in the receive pane;
//   - answer latency: from the start of the tick that fetched the byte
//     completing a match to the answer's first byte handed to the board
//     (putByte), median, p99 and worst; a byte's wait in the board's queue
//     until that tick is at most one tick more;
//   - the heap after 10 MB and after 100 MB with the rules on: bounded.
// The session tools on bare panes, as the tests' port, drawn at most once a
// frame as the window is: no library, no link.
//
//   bench_rules [--seconds S] [--rounds N] [--quiet-rules]
// --quiet-rules: the rules notify (rate-limited) instead of highlighting and
// marking, to tell what the matching costs from what drawing the matches costs.
#include "bench_measure.h"

#include "session/rule_engine.h"
#include "session/rule_set.h"
#include "session/rule_views.h"
#include "session/session_port.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"
#include "window/frame_pacer.h"

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kTickMs = 10;
constexpr qsizetype kTickBytes = 10'000; // 1 MB/s
constexpr int kProbeEvery = 7;            // ticks; not a divisor of a second's

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A kernel's log, with now and then what the rules look for.
QByteArray boardOutput()
{
    QByteArray out;
    for (int line = 0; out.size() < (4 << 20); ++line) {
        out += "[" + QByteArray::number(line / 100).rightJustified(6, ' ') + "." +
               QByteArray::number(line % 100 * 10007).rightJustified(6, '0') + "] t=" +
               QByteArray::number(line * 37 % 100000) + " v=0x" + QByteArray::number(line % 256, 16) + " OK\r\n";
        if (line % 97 == 0)
            out += "usb 1-" + QByteArray::number(line % 9) + ": device error -71\r\n";
        if (line % 211 == 0)
            out += "eth0: link up, 1000 MB/s; CPU3 warning: timeout\r\n";
        if (line % 997 == 0)
            out += "ERROR " + QByteArray::number(line % 100) + " reset refused, fail\r\n";
    }
    return out;
}

Rule rule(RulePattern::Kind kind, const char *pattern, const char *colour)
{
    Rule r;
    r.kind = kind;
    r.source = QString::fromLatin1(pattern);
    r.highlight = QString::fromLatin1(colour);
    return r;
}

QList<Rule> twentyRules()
{
    using Kind = RulePattern::Kind;
    QList<Rule> rules;
    for (const char *text : {"error", "fail", "panic", "Oops", "warning", "timeout", "reset", "denied", "refused"})
        rules << rule(Kind::Text, text, "#d32f2f");
    // The latency probe: the prompt answered at once.
    Rule prompt = rule(Kind::Text, "\r\n=> ", "");
    prompt.sends = true;
    prompt.sendContent = QStringLiteral("x");
    rules << prompt;
    for (const char *expression : {"ERROR \\d+", "t=\\d+ v=0x[0-9a-f]+ OK", "^\\[ *\\d+\\.\\d+\\]", "eth\\d: link (up|down)",
                                   "(?i:segfault)", "\\d+ MB/s", "x[^;]*;", "usb \\d+-\\d+", "CPU\\d+", "v=0x(ff|fe) "})
        rules << rule(Kind::RegularExpression, expression, "#1565c0");
    rules[10].highlight.clear();
    rules[10].marks = true; // a mark on every "ERROR n"
    return rules;
}

// The same patterns, each matching as often, with a notification in place of
// highlights and marks: what the matching costs without drawing.
QList<Rule> twentyQuietRules()
{
    QList<Rule> rules = twentyRules();
    for (Rule &r : rules) {
        if (r.sends)
            continue;
        r.highlight.clear();
        r.marks = false;
        r.notifies = true;
    }
    return rules;
}

struct Bench
{
    QWidget window;
    TerminalPane *txtTerm = new TerminalPane;
    TerminalPane *txtOut = new TerminalPane;
    TerminalPane *txtIn = new TerminalPane;
    QStatusBar *strip = new QStatusBar;
    SessionTools *tools = nullptr;
    QByteArray stream = boardOutput();
    qsizetype at = 0;
    qint64 fed = 0;       // since the panes were last cleared
    qint64 ticks = 0;
    qint64 probeNs = -1;  // start of the tick that fetched a probe
    std::vector<double> latenciesMs;
    std::vector<double> probeTickMs; // how long the probe's own tick took
    qint64 totalFed = 0;
    qint64 missingBytes = 0;

    Bench()
    {
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *part : {static_cast<QWidget *>(txtTerm), static_cast<QWidget *>(txtOut),
                              static_cast<QWidget *>(txtIn), static_cast<QWidget *>(strip)})
            layout->addWidget(part);
        window.resize(900, 700);
        txtTerm->setTellsDirections(true);
        txtIn->setTimeColumn(TimeColumn::SinceRowBefore);
        SessionPort port;
        port.window = &window;
        port.txtTerm = txtTerm;
        port.txtOut = txtOut;
        port.txtIn = txtIn;
        port.statusStrip = strip;
        port.putByte = [this](std::uint8_t byte) {
            if (probeNs >= 0) {
                latenciesMs.push_back(double(monotonicNs() - probeNs) / 1e6);
                probeNs = -1;
            }
            tools->bytesCrossed(DataDirection::Sent, QByteArray(1, char(byte)), std::chrono::system_clock::now());
            return PutResult{PutOutcome::Sent, QString()};
        };
        port.showSent = [this](const QByteArray &bytes) {
            txtTerm->appendText(QString::fromLatin1(bytes), PaneDirection::Sent);
            txtOut->appendText(QString::fromLatin1(bytes));
        };
        port.showReceived = [this](const QByteArray &bytes) { show(bytes); };
        tools = new SessionTools(port);
        // Drawn at most once a frame, as the window is.
        new FramePacer(&window);
        window.show();
    }

    void show(const QByteArray &bytes)
    {
        const QString received = QString::fromLatin1(bytes);
        txtTerm->appendText(received, PaneDirection::Received);
        txtIn->appendText(received);
    }

    // One poll: the bytes cross as the window reads them, then show as one block.
    void tick()
    {
        const qint64 started = monotonicNs();
        QByteArray block;
        if (at + kTickBytes > stream.size())
            at = 0;
        block = stream.mid(at, kTickBytes);
        at += kTickBytes;
        const bool probe = ++ticks % kProbeEvery == 0;
        if (probe)
            block += "\r\n=> ";
        if (probe)
            probeNs = started;
        tools->bytesCrossed(DataDirection::Received, block, std::chrono::system_clock::now());
        show(block);
        // As the window tells the session once a poll's bytes are shown.
        tools->receivedShown();
        fed += block.size();
        totalFed += block.size();
        if (probe)
            probeTickMs.push_back(double(monotonicNs() - started) / 1e6);
        // Each second the panes start again, as a long run's would be cleared.
        if (ticks % 100 == 0) {
            missingBytes += fed - txtIn->characterCount();
            for (TerminalPane *pane : {txtTerm, txtOut, txtIn})
                pane->resetText(QString());
            fed = 0;
        }
    }

    // Ticks at 10 ms for `seconds`; the CPU seconds per MB they took.
    double run(double seconds)
    {
        const qint64 fedBefore = totalFed;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, &window, [this] { tick(); });
        const double cpu = cpuSeconds();
        timer.start();
        // Idle between ticks as the window is: a loop that sleeps until the next event.
        QEventLoop loop;
        QTimer::singleShot(qint64(seconds * 1000), &loop, &QEventLoop::quit);
        loop.exec();
        timer.stop();
        QCoreApplication::processEvents();
        return (cpuSeconds() - cpu) / (double(totalFed - fedBefore) / 1e6);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_rules"));
    double seconds = 5;
    int rounds = 3;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quiet-rules"))
            quiet = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
    }

    Bench bench;
    RuleEngine *engine = bench.tools->rules();
    engine->setRules(quiet ? twentyQuietRules() : twentyRules());
    // Notifications are counted, not shown.
    int notified = 0;
    bench.tools->ruleViews()->setNotify([&notified](const QString &, const QString &) { ++notified; });
    std::vector<double> off, on;
    for (int r = 0; r < rounds; ++r) {
        engine->setOn(false);
        off.push_back(bench.run(seconds));
        engine->setOn(true);
        on.push_back(bench.run(seconds));
    }
    const double offCpu = median(off);
    const double onCpu = median(on);
    std::printf("%s\n", quiet ? "Rules that notify" : "Rules that highlight and mark");
    std::printf("1 MB/s in %d ms ticks, %d rules (10 regular expressions), panes cleared each second,\n"
                "%d rounds of %.0f s each way (medians):\n",
                kTickMs, int(engine->rules().size()), rounds, seconds);
    std::printf("  CPU a MB, Use Rules off: %.0f ms   on: %.0f ms   ratio on/off: %.2f\n", offCpu * 1000,
                onCpu * 1000, onCpu / offCpu);
    std::printf("  bytes not shown in the receive pane: %lld\n", static_cast<long long>(bench.missingBytes));
    std::printf("  answers: %zu; from the start of the tick that fetched the match to the answer's first byte:\n"
                "    median %.2f ms, p99 %.2f ms, worst %.2f ms (the tick itself: median %.2f ms, p99 %.2f ms)\n",
                bench.latenciesMs.size(), median(bench.latenciesMs), percentile(bench.latenciesMs, 0.99),
                percentile(bench.latenciesMs, 1.0), median(bench.probeTickMs), percentile(bench.probeTickMs, 0.99));

    // The heap as 100 MB go by, back to back, with the rules on.
    engine->setOn(true);
    const auto feedMegabytes = [&bench](int megabytes) {
        for (int i = 0; i < megabytes * 100; ++i) {
            bench.tick();
            QCoreApplication::processEvents();
            // Called from here, outside any event, a tick's deleteLater (an answer's
            // progress dialog) waits for an event loop; the window's poll runs in one.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    feedMegabytes(10);
    const std::size_t at10 = heapInUse();
    feedMegabytes(90);
    const std::size_t at100 = heapInUse();
    std::printf("Heap with the rules on, panes cleared each MB: after 10 MB %.1f MiB, after 100 MB %.1f MiB "
                "(%+.1f KiB)\n", double(at10) / 1048576.0, double(at100) / 1048576.0,
                (double(at100) - double(at10)) / 1024.0);
    std::printf("  bytes not shown in the receive pane, all told: %lld\n", static_cast<long long>(bench.missingBytes));
    return bench.missingBytes == 0 ? 0 : 1;
}
