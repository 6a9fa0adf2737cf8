// File transfers through the window: lrzsz in the window (as the Transfer
// submenu runs it) and lrzsz on the far end of a pseudo-terminal that
// talvoren-uart-bridge serves. Each moves 1 MiB of random bytes, checks the
// file identical and prints bytes a second:
//   - YMODEM send to rb (goal >= 300 000 bytes/s), beside sb to rb over a bare
//     pseudo-terminal pair in the same run, the floor no terminal can beat;
//   - ZMODEM receive from sz (goal >= 300 000 bytes/s);
//   - XMODEM (1 KiB blocks) both ways, YMODEM receive, ZMODEM send: the rate;
//   - keys typed during the YMODEM send, from another thread as a display
//     delivers them: held back with the message, and the window's answer to each
//     (goal <= 50 ms, the worst).
// The window keeps a new user's choices: one byte a poll every 10 ms.
//
//   bench_transfer [repeats] [only]   (1 by default; the best run of each is told;
//                                      only the transfers and floors whose name holds `only`)
#include "pane/pane_control.h"
#include "pane/terminal_pane.h"
#include "link/status_texts.h"
#include "session/session_tools.h"
#include "window/form1.h"

#include <far_tool.h>
#include <qorutil.h>
#include <reference_server.h>
#include <serial_line.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Kind = TransferSession::Kind;
using Direction = TransferSession::Direction;

// One MiB; every transfer and floor moves exactly this many bytes, and each rate is this count
// divided by the seconds measured.
constexpr qsizetype kBytes = 1 << 20;
// Goal in bytes a second; a case whose goal is 0 gets its rate printed with no goal verdict.
constexpr double kGoal = 300'000;
constexpr double kKeyGoalMs = 50;
// The typist posts one key press and release every 37 ms, about 27 keys a second, for as long as
// the transfer runs.
constexpr int kKeyGapMs = 37;
const QString kName = QStringLiteral("Bench transfer");

// Runs a nested event loop for `ms` so the window's timers, signals and posted events keep being
// handled while the bench waits; a plain sleep would stall them.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Empty when the program is not on PATH; main checks only for sz before running.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // False if the file cannot be opened or fewer bytes than given were written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, which never equals the 1 MiB content, so the run
    // counts as not identical.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Figures of one run; `identical` starts false, so any early return reads as a failure.
struct Figures
{
    bool identical = false;
    double rate = 0;
    // The text the transfer's finished signal carried, or the problem startTransfer reported;
    // printed beside a failing case.
    QString end;
    // Keys typed meanwhile.
    std::vector<double> keyMs;
    int keysSent = 0;
    int keysHeldBack = 0;
};

// Keys posted from another thread; the pane's handler takes them in order.
struct Typist
{
    // Guards `posted`, which the typist thread appends to and the pane's handler on the GUI thread
    // pops from.
    std::mutex mutex;
    // Posting times, oldest first; the handler pairs each key it sees with the front entry, which
    // relies on presses arriving in the order they were posted.
    std::deque<Clock::time_point> posted;
    std::atomic<bool> stop{false};
    std::thread thread;

    void start(TerminalPane *pane)
    {
        // Touched on the GUI thread first, so the default keyboard device each QKeyEvent refers to
        // exists before the other thread starts building events.
        QInputDevice::primaryKeyboard();
        thread = std::thread([this, pane] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kKeyGapMs));
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    // The time goes in before the post, so the handler never receives a press
                    // whose time is not yet queued.
                    posted.push_back(Clock::now());
                }
                QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier,
                                                                QStringLiteral("a")));
                QCoreApplication::postEvent(pane, new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier,
                                                                QStringLiteral("a")));
            }
        });
    }
    void finish()
    {
        // The loop checks `stop` once per round, so join can wait up to one 37 ms gap plus a post.
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};

// One transfer in the window against the far tool `far`.
Figures inWindow(Kind kind, Direction direction, bool typeKeys)
{
    Figures figures;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("near"));
    QDir(dir.path()).mkpath(QStringLiteral("far"));
    const QString nearDir = dir.filePath(QStringLiteral("near"));
    const QString farDir = dir.filePath(QStringLiteral("far"));
    const QString name = QStringLiteral("image.bin");
    QByteArray content(kBytes, Qt::Uninitialized);
    // Fixed seed 26: every repeat, case and floor moves the same bytes.
    QRandomGenerator generator(26);
    for (char &c : content)
        c = char(generator.bounded(256));
    // Send puts the file in near and expects it in far; Receive does the reverse.
    const QString source = (direction == Direction::Send ? nearDir : farDir) + QLatin1Char('/') + name;
    const QString target = (direction == Direction::Send ? farDir : nearDir) + QLatin1Char('/') + name;
    if (!writeFile(source, content))
        return figures;

    SerialLine line;
    // The bridge serves the pseudo-terminal under kName, which the window lists after a refresh.
    const auto bridge = startBoardServer(QStringLiteral(TALVOREN_UART_BRIDGE), {line.port(), QStringLiteral("--name"), kName});
    if (!bridge)
        return figures;
    Form1 form;
    form.show();
    // Lets the shown window settle before Refresh looks for boards.
    runFor(50);
    form.findChild<QPushButton *>("btnRefresh")->click();
    auto *connection = form.findChild<QComboBox *>("cboConnection");
    connection->setCurrentIndex(connection->findText(kName));

    // -b keeps lrzsz binary and -k asks the senders for 1 KiB blocks; rx and sx name the file
    // because XMODEM carries no file name, while rb and rz take it from the sender's header.
    QStringList far;
    if (direction == Direction::Send) {
        far = kind == Kind::Xmodem ? QStringList{tool("rx"), QStringLiteral("-c"), QStringLiteral("-b"), name}
            : kind == Kind::Ymodem ? QStringList{tool("rb"), QStringLiteral("-b")}
                                   : QStringList{tool("rz"), QStringLiteral("-b")};
    } else {
        far = kind == Kind::Xmodem ? QStringList{tool("sx"), QStringLiteral("-k"), QStringLiteral("-b"), name}
            : kind == Kind::Ymodem ? QStringList{tool("sb"), QStringLiteral("-k"), QStringLiteral("-b"), name}
                                   : QStringList{tool("sz"), QStringLiteral("-b"), name};
    }
    // The far tool runs in farDir on the master side of the line, its error output kept in
    // far-errors.txt.
    FarTool farTool(line.fd(), far, farDir, dir.filePath(QStringLiteral("far-errors.txt")));

    auto *tools = form.findChild<SessionTools *>("sessionTools");
    auto *term = form.findChild<TerminalPane *>("txtTerm");
    auto *status = form.findChild<QLabel *>("lblStatus");
    Typist typist;
    // Runs on the GUI thread for each key the pane sees; the gap from the oldest posted time to
    // now is the window's answer time for that key.
    QObject::connect(term, &TerminalPane::KeyPress, term, [&](KeyPressEventArgs &e) {
        const auto now = Clock::now();
        {
            const std::lock_guard<std::mutex> lock(typist.mutex);
            if (!typist.posted.empty()) {
                figures.keyMs.push_back(std::chrono::duration<double, std::milli>(now - typist.posted.front()).count());
                typist.posted.pop_front();
            }
        }
        // A key after the end goes as any key does.
        if (e.Handled && status->text() == StatusText::TransferRunning)
            ++figures.keysHeldBack;
        else if (tools->isTransferring())
            ++figures.keysSent;
    });
    // Set by the finished signal; the wait loop below polls it.
    bool ended = false;
    QObject::connect(tools->transfer(), &TransferSession::finished, &form,
                     [&](TransferSession::End, const QString &text) {
                         ended = true;
                         figures.end = text;
                     });
    QString problem;
    const auto started = Clock::now();
    // The path argument: the source file on a send, the full target path for an XMODEM receive (no
    // name on the wire), and the near directory for YMODEM or ZMODEM receives, which name the file
    // themselves.
    if (!tools->startTransfer({kind, direction, direction == Direction::Send ? source : kind == Kind::Xmodem ? target : nearDir, {}},
                              &problem)) {
        figures.end = problem;
        return figures;
    }
    // Started only once the transfer has begun, so the first key already falls within it.
    if (typeKeys)
        typist.start(term);
    // A transfer still running after 120 s leaves `ended` false, so it is reported as not
    // identical, though a rate is still computed.
    const auto deadline = started + std::chrono::seconds(120);
    while (!ended && Clock::now() < deadline)
        runFor(5);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // The typist stops before the short wait, so keys it already posted still reach the handler
    // and are counted.
    typist.finish();
    runFor(50);
    // Gives the far tool up to 200 × 10 ms = 2 s to exit so its exit code can be checked.
    for (int i = 0; i < 200 && !farTool.ended(); ++i)
        runFor(10);
    // Identical needs the window's end signal, a byte-equal file, and the far tool finished with
    // exit code 0.
    figures.identical = ended && readFile(target) == content && farTool.ended() && farTool.exitCode() == 0;
    // For example, 1 048 576 bytes in 3.5 s gives 299 593 bytes/s, just below the goal.
    figures.rate = double(kBytes) / seconds;
    return figures;
}

// sb on one end of a bare pseudo-terminal pair, rb on the other (or of a
// socket pair: no terminal device at all, as the window runs them): nothing
// between them. Timed until rb has the file.
Figures barePair(bool tty)
{
    Figures figures;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("near"));
    QDir(dir.path()).mkpath(QStringLiteral("far"));
    const QString name = QStringLiteral("image.bin");
    QByteArray content(kBytes, Qt::Uninitialized);
    QRandomGenerator generator(26);
    for (char &c : content)
        c = char(generator.bounded(256));
    if (!writeFile(dir.filePath(QStringLiteral("near/") + name), content))
        return figures;
    int master = -1;
    int slave = -1;
    if (!tty) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return figures;
        master = pair[0];
        slave = pair[1];
    } else if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return figures;
    }
    // On a socket pair these terminal calls fail because neither end is a terminal, and their
    // results go unchecked.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    // lrzsz paces itself by the line's speed: the fastest a UART names.
    ::cfsetspeed(&raw, B4000000);
    ::tcsetattr(slave, TCSANOW, &raw);
    // Taken before either tool is spawned, so their start-up counts in the rate.
    const auto started = Clock::now();
    // sb sends from near on one end, rb writes into far on the other.
    FarTool sender(FarTool::Direct{}, slave, {tool("sb"), QStringLiteral("-k"), QStringLiteral("-b"), name}, dir.filePath(QStringLiteral("near")),
                   dir.filePath(QStringLiteral("sb-errors.txt")));
    FarTool receiver(FarTool::Direct{}, master, {tool("rb"), QStringLiteral("-b")}, dir.filePath(QStringLiteral("far")),
                     dir.filePath(QStringLiteral("rb-errors.txt")));
    const auto deadline = started + std::chrono::seconds(120);
    // Only the receiver's exit is awaited; polling every 2 ms keeps the timing fine-grained.
    while (!receiver.ended() && Clock::now() < deadline)
        runFor(2);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Unlike a run in the window, exit codes are not checked here: rb having exited with the file
    // intact is enough.
    figures.identical = receiver.ended() && readFile(dir.filePath(QStringLiteral("far/") + name)) == content;
    figures.rate = double(kBytes) / seconds;
    ::close(master);
    ::close(slave);
    return figures;
}

const char *verdict(bool identical, double rate, double goal)
{
    // A file that differs fails whatever its rate.
    if (!identical)
        return "FAIL (file differs)";
    // Goal 0 yields an empty verdict, so the floors and rate-only cases print just their rate.
    if (goal <= 0)
        return "";
    return rate >= goal ? "goal met" : "BELOW GOAL";
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Line-buffered, so each row shows as soon as it is printed, even when output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Qt's test mode keeps the window's stored choices apart from the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_transfer"));
    RuntimeFolder runtime;
    if (!runtime.isValid() || tool("sz").isEmpty()) {
        std::fprintf(stderr, "bench_transfer: needs a runtime folder and lrzsz\n");
        return 1;
    }
    // A non-number gives atoi 0, clamped to 1; "3" runs each transfer three times.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // No filter picks everything; otherwise a case-insensitive substring match, so "ymodem" picks
    // both YMODEM cases and "pair" both floors.
    const auto chosen = [&only](const char *what) {
        return only.isEmpty() || QString::fromLatin1(what).contains(only, Qt::CaseInsensitive);
    };
    if (!QorInit(nullptr))
        return 1;

    struct Case
    {
        const char *what;
        Kind kind;
        Direction direction;
        double goal;
        bool keys;
    };
    // Only the YMODEM send types keys; if a filter leaves it out, no keys are timed, and the key
    // line reports its goal met with zero figures.
    const std::vector<Case> cases{
        {"YMODEM send to rb", Kind::Ymodem, Direction::Send, kGoal, true},
        {"ZMODEM receive from sz", Kind::Zmodem, Direction::Receive, kGoal, false},
        {"XMODEM-1K send to rx", Kind::Xmodem, Direction::Send, 0, false},
        {"XMODEM-1K receive from sx", Kind::Xmodem, Direction::Receive, 0, false},
        {"YMODEM receive from sb", Kind::Ymodem, Direction::Receive, 0, false},
        {"ZMODEM send to rz", Kind::Zmodem, Direction::Send, 0, false},
    };
    std::printf("1 MiB through the window and talvoren-uart-bridge on a pseudo-terminal, lrzsz at both ends "
                "(best of %d):\n\n", repeats);
    std::printf("%-30s %14s  %s\n", "transfer", "bytes/s", "");
    int status = 0;
    for (const bool tty : {true, false}) {
        const char *what = tty ? "sb to rb, bare pty pair" : "sb to rb, bare socket pair";
        if (!chosen(what))
            continue;
        Figures floor;
        for (int r = 0; r < repeats; ++r) {
            const Figures f = barePair(tty);
            // The default floor is not identical, so the first run always replaces it; after that,
            // any faster run replaces it.
            if (!floor.identical || f.rate > floor.rate)
                floor = f;
        }
        std::printf("%-30s %14.0f  %s\n", what, floor.rate,
                    verdict(floor.identical, floor.rate, 0));
    }
    std::vector<double> keyMs;
    int held = 0;
    int sent = 0;
    for (const Case &c : cases) {
        if (!chosen(c.what))
            continue;
        Figures best;
        for (int r = 0; r < repeats; ++r) {
            Figures f = inWindow(c.kind, c.direction, c.keys);
            // Key times and counts are pooled over every repeat, not just the best run.
            keyMs.insert(keyMs.end(), f.keyMs.begin(), f.keyMs.end());
            held += f.keysHeldBack;
            sent += f.keysSent;
            // Once an identical run is kept, only a faster identical run can replace it.
            if (!best.identical || (f.identical && f.rate > best.rate))
                best = std::move(f);
        }
        std::printf("%-30s %14.0f  %s%s%s\n", c.what, best.rate, verdict(best.identical, best.rate, c.goal),
                    best.identical ? "" : " ", best.identical ? "" : qPrintable(best.end));
        // Floors never set the exit status; cases set it when a file differs or a goal is missed.
        if (!best.identical || (c.goal > 0 && best.rate < c.goal))
            status = 1;
    }
    std::sort(keyMs.begin(), keyMs.end());
    // Nearest rank: index floor(q·n), clamped to n−1. With 40 times, the median is index 20 and
    // p99 is index 39, the worst.
    const auto at = [&keyMs](double q) {
        return keyMs.empty() ? 0.0 : keyMs[std::min(keyMs.size() - 1, std::size_t(q * double(keyMs.size())))];
    };
    const double worst = keyMs.empty() ? 0.0 : keyMs.back();
    std::printf("\nkeys typed during the YMODEM send: %d held back with the message, %d sent meanwhile; the window's answer: "
                "median %.2f ms, p99 %.2f ms, worst %.2f ms  %s\n",
                held, sent, at(0.5), at(0.99), worst, sent == 0 && worst <= kKeyGoalMs ? "goal met" : "BELOW GOAL");
    // The key goal needs no key sent to the far end during the transfer and the worst answer
    // within 50 ms.
    if (sent != 0 || worst > kKeyGoalMs)
        status = 1;
    QorTerm();
    return status;
}
