// The UART bridges side by side, talvoren-uart-bridge and examples/uart_board.py
// (where a Python with pyserial runs it), each on a pseudo-terminal:
//   - at a board's line rate: a writer paced to 11 520 bytes a second (115 200
//     baud) and to 300 000 (3 Mbaud) while QorGetRegs takes what waits every
//     10 ms, as the terminal's fetch-all mode does. Every byte must arrive once
//     and in order, and the reader never fall more than 100 ms behind;
//   - towards the port: 1 MiB through the window's Send File (its sender's
//     blocks, QorPutRegs) with the window polling every 10 ms, through
//     QorPutRegs alone, and in the wire's block writes of a client of our own,
//     on a pty a reader drains; byte-exact, and the window's transmit pane
//     holds the file. Goal for the compiled bridge: >= 1 000 000 bytes/s;
//   - from the port: 3 MB as fast as the bridge takes them into the window's
//     panes with fetch-all at 10 ms, and in the wire's long block reads.
//     Goal for the compiled bridge into the panes: >= 5 000 000 bytes/s;
//   - beside peers: 3 MB at 300 000 bytes a second into the window (fetch-all,
//     10 ms polls) through the compiled bridge, into picocom and into GTKTerm
//     (where a display is), each on a pty of its own in turn; CPU seconds from
//     /proc and getrusage, the X server's apart. Goal: window + bridge <= GTKTerm,
//     or <= 2 x picocom;
//   - idle: 10 s of the window polling the bridge every 10 ms, the window's and
//     the bridge's CPU (from /proc) beside a bare Qt window with a 10 ms timer.
//     Goal for the compiled bridge: <= 1.5 x the bare window.
//
//   bench_uart_board [rates] [send] [fetch] [peers] [idle]      (all by default)
#include "bench_measure.h"
#include "session/fetch_all_choice.h"
#include "session/session_tools.h"
#include "pane/console_screen.h"
#include "pane/terminal_pane.h"
#include "window/form1.h"

#include <qorutil.h>
#include <reference_server.h>
#include <serial_line.h>

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{10};
constexpr std::chrono::seconds kRun{4};
constexpr std::chrono::seconds kDrainMax{3};
constexpr double kLagGoalMs = 100;
constexpr int32_t kCapacity = 1 << 16;
// A prime, so a lost or repeated byte shows in the pattern.
constexpr int kPattern = 251;
constexpr long long kSendBytes = 1 << 20;
constexpr long long kFetchBytes = 3'000'000;
constexpr double kSendGoal = 1'000'000;
constexpr double kFetchGoal = 5'000'000;
constexpr int kIdleSeconds = 10;
constexpr double kIdleGoalRatio = 1.5;
constexpr std::chrono::seconds kTransferMax{60};

const QString kName = QStringLiteral("Bench UART");

std::uint8_t patternByte(long long index)
{
    return std::uint8_t(index % kPattern);
}

std::vector<std::uint8_t> patternBytes(long long count)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    for (long long i = 0; i < count; ++i)
        bytes[std::size_t(i)] = patternByte(i);
    return bytes;
}

struct Bridge
{
    const char *label;
    QString program;
    QStringList script; // what comes before the port on its command line
};

std::vector<Bridge> bridges()
{
    std::vector<Bridge> all{{"compiled", QStringLiteral(TALVOREN_UART_BRIDGE), {}}};
#ifdef TALVOREN_UART_PYTHON
    all.push_back({"Python", QStringLiteral(TALVOREN_UART_PYTHON), {QStringLiteral(TALVOREN_UART_BOARD)}});
#endif
    return all;
}

std::unique_ptr<ReferenceServer> serve(const Bridge &bridge, const QString &port)
{
    return startBoardServer(bridge.program, bridge.script + QStringList{port, QStringLiteral("--name"), kName});
}

QorHandle openBoard()
{
    std::array<char, QOR_NAME_SIZE> buffer{};
    const QByteArray encoded = kName.toUtf8();
    std::copy(encoded.begin(), encoded.end(), buffer.begin());
    QorHandle hif = nullptr;
    int32_t err = 0;
    return QorOpenData(&hif, buffer.data(), &err, nullptr) ? hif : nullptr;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// ---- At a line rate ------------------------------------------------------

struct PacedFigures
{
    long long sent = 0;
    long long received = 0;
    long long wrong = 0; // bytes that were not the next one of the pattern
    double worstLagMs = 0;
    double p99LagMs = 0;
    bool failed = false;
    int32_t err = 0;
};

// Writes `total` bytes into `master` at `rate` a second from `start`, a few at a
// time as they fall due.
void paceWriter(int master, double rate, long long total, Clock::time_point start, const std::atomic<bool> &stop)
{
    std::vector<std::uint8_t> chunk;
    long long done = 0;
    while (done < total) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long long due = std::min(total, (long long)(elapsed * rate));
        chunk.clear();
        for (long long i = done; i < due; ++i)
            chunk.push_back(patternByte(i));
        std::size_t off = 0;
        // Non-blocking, so a reader that gave up cannot leave the writer stuck.
        while (off < chunk.size() && !stop) {
            const ssize_t n = ::write(master, chunk.data() + off, chunk.size() - off);
            if (n > 0)
                off += std::size_t(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (stop)
            return;
        done = due;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

PacedFigures measurePaced(const Bridge &bridge, double rate)
{
    PacedFigures figures;
    SerialLine line;
    const int master = line.fd();
    const auto board = serve(bridge, line.port());
    const QorHandle hif = board ? openBoard() : nullptr;
    if (!hif) {
        figures.failed = true;
        return figures;
    }
    const long long total = (long long)(rate * double(kRun.count()));
    figures.sent = total;
    std::atomic<bool> stop{false};
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto start = Clock::now();
    std::thread writer(paceWriter, master, rate, total, start, std::cref(stop));

    std::vector<std::uint8_t> block(kCapacity);
    std::vector<double> lagsMs; // of the oldest byte of each call's block
    auto next = start;
    int32_t err = 0;
    while (figures.received < total && Clock::now() - start < kRun + kDrainMax) {
        int32_t count = 0;
        if (!QorGetRegs(hif, QOR_REG_DATA, block.data(), kCapacity, &count, &err, nullptr)) {
            figures.failed = true;
            figures.err = err;
        }
        const auto now = Clock::now();
        if (count > 0) {
            const double due = double(figures.received) / rate;
            lagsMs.push_back(std::chrono::duration<double, std::milli>(now - start).count() - due * 1000);
        }
        for (int32_t i = 0; i < count; ++i, ++figures.received) {
            if (block[std::size_t(i)] != patternByte(figures.received))
                ++figures.wrong;
        }
        if (figures.failed)
            break;
        next += kTick;
        std::this_thread::sleep_until(next);
    }
    stop = true;
    writer.join();
    QorCloseData(hif, &err);
    if (!lagsMs.empty()) {
        std::sort(lagsMs.begin(), lagsMs.end());
        figures.worstLagMs = lagsMs.back();
        figures.p99LagMs = lagsMs[std::size_t(0.99 * double(lagsMs.size() - 1) + 0.5)];
    }
    return figures;
}

// ---- The wire itself: a client of our own ---------------------------------

class WireClient
{
public:
    WireClient()
        : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const QByteArray path = QFile::encodeName(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))
                                                  + QLatin1String("/talvoren-boards/") + kName
                                                  + QLatin1String(".board"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::copy(path.begin(), path.end(), address.sun_path);
        std::uint8_t greeting[4] = {};
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && receive(greeting, 4) && greeting[0] == 'T')
            version_ = greeting[3];
    }
    ~WireClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    WireClient(const WireClient &) = delete;
    WireClient &operator=(const WireClient &) = delete;

    int version() const { return version_; }

    // A block write of `count` bytes: how many the board took, or -1.
    long put(const std::uint8_t *bytes, std::size_t count)
    {
        std::vector<std::uint8_t> request{'P', 0, std::uint8_t(count >> 8), std::uint8_t(count)};
        request.insert(request.end(), bytes, bytes + count);
        std::uint8_t reply[4];
        if (!send(request.data(), request.size()) || !receive(reply, 4) || reply[0] != 'P' || reply[1] != 0)
            return -1;
        return long(reply[2]) << 8 | reply[3];
    }
    // A long block read into `into`: how many came, or -1.
    long get(std::uint8_t *into, std::size_t wanted)
    {
        const std::uint8_t request[4] = {'L', 0, std::uint8_t(wanted >> 8), std::uint8_t(wanted)};
        std::uint8_t reply[4];
        if (!send(request, 4) || !receive(reply, 4) || reply[0] != 'L' || reply[1] != 0)
            return -1;
        const std::size_t count = std::size_t(reply[2]) << 8 | reply[3];
        return receive(into, count) ? long(count) : -1;
    }

private:
    bool send(const std::uint8_t *bytes, std::size_t size)
    {
        for (std::size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(fd_, bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += std::size_t(n);
        }
        return true;
    }
    bool receive(std::uint8_t *into, std::size_t size)
    {
        for (std::size_t got = 0; got < size;) {
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, 1000) <= 0)
                return false;
            const ssize_t n = ::recv(fd_, into + got, size - got, 0);
            if (n <= 0)
                return false;
            got += std::size_t(n);
        }
        return true;
    }

    int fd_;
    int version_ = 0;
};

// ---- Towards the port -----------------------------------------------------

struct Transfer
{
    double bytesPerSecond = 0;
    bool exact = false;
    bool ran = false; // false: this bridge does not speak what the way needs
};

// Reads `total` bytes from `master` and says whether they are the pattern.
void drain(int master, long long total, std::atomic<bool> &exact, std::atomic<bool> &stop)
{
    std::vector<std::uint8_t> buffer(1 << 16);
    long long got = 0;
    bool same = true;
    while (got < total && !stop) {
        pollfd readable{master, POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0)
            continue;
        const ssize_t n = ::read(master, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            same = same && buffer[std::size_t(i)] == patternByte(got + i);
        got += n;
    }
    exact = same && got == total;
}

// 1 MiB to the port, through the library's block write (`wire` false) or the
// wire's block writes; a reader drains the pty meanwhile.
Transfer sendToPort(const Bridge &bridge, bool wire)
{
    Transfer t;
    SerialLine line;
    const auto board = serve(bridge, line.port());
    if (!board)
        return t;
    const std::vector<std::uint8_t> bytes = patternBytes(kSendBytes);
    std::atomic<bool> exact{false};
    std::atomic<bool> stop{false};
    std::thread reader(drain, line.fd(), kSendBytes, std::ref(exact), std::ref(stop));
    long long sent = 0;
    const auto start = Clock::now();
    if (wire) {
        WireClient client;
        t.ran = client.version() >= 3;
        while (t.ran && sent < kSendBytes && Clock::now() - start < kTransferMax) {
            const long taken = client.put(bytes.data() + sent, std::size_t(std::min(kSendBytes - sent, 65535LL)));
            if (taken < 0)
                break;
            sent += taken;
        }
    } else {
        const QorHandle hif = openBoard();
        t.ran = hif != nullptr;
        int32_t err = 0;
        while (hif && sent < kSendBytes && Clock::now() - start < kTransferMax) {
            int32_t taken = 0;
            const bool ok = QorPutRegs(hif, QOR_REG_DATA, bytes.data() + sent, int32_t(kSendBytes - sent), &taken,
                                       &err, nullptr);
            sent += taken;
            if (!ok)
                break;
        }
        if (hif)
            QorCloseData(hif, &err);
    }
    if (!t.ran || sent < kSendBytes)
        stop = true;
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    t.bytesPerSecond = double(sent) / seconds;
    t.exact = exact && sent == kSendBytes;
    return t;
}

// ---- From the port ---------------------------------------------------------

// Writes `total` bytes of the pattern into `master` as fast as it takes them.
void flood(int master, long long total, const std::atomic<bool> &stop)
{
    const std::vector<std::uint8_t> bytes = patternBytes(total);
    long long done = 0;
    while (done < total && !stop) {
        const ssize_t n = ::write(master, bytes.data() + done, std::size_t(std::min(total - done, 65536LL)));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd writable{master, POLLOUT, 0};
            ::poll(&writable, 1, 100);
        }
    }
}

// 3 MB in the wire's long block reads, as fast as they come.
Transfer fetchByWire(const Bridge &bridge)
{
    Transfer t;
    SerialLine line;
    const auto board = serve(bridge, line.port());
    if (!board)
        return t;
    WireClient client;
    t.ran = client.version() >= 3;
    if (!t.ran)
        return t;
    ::fcntl(line.fd(), F_SETFL, ::fcntl(line.fd(), F_GETFL) | O_NONBLOCK);
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    std::thread writer(flood, line.fd(), kFetchBytes, std::cref(stop));
    std::vector<std::uint8_t> block(65535);
    long long got = 0;
    bool same = true;
    while (got < kFetchBytes && Clock::now() - start < kTransferMax) {
        const long n = client.get(block.data(), block.size());
        if (n < 0)
            break;
        for (long i = 0; i < n; ++i)
            same = same && block[std::size_t(i)] == patternByte(got + i);
        got += n;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    writer.join();
    t.bytesPerSecond = double(got) / seconds;
    t.exact = same && got == kFetchBytes;
    return t;
}

// The window's parts a user reaches, by their names.
struct Window
{
    Form1 form;
    QComboBox *connection = form.findChild<QComboBox *>(QStringLiteral("cboConnection"));
    QSpinBox *interval = form.findChild<QSpinBox *>(QStringLiteral("numPoll"));
    TerminalPane *in = form.findChild<TerminalPane *>(QStringLiteral("txtIn"));
    FetchAllChoice *fetchAll = form.findChild<FetchAllChoice *>();

    // On a board, the bridge's unless named, polling every 10 ms.
    bool pickBoard(const QString &board = kName)
    {
        if (!connection || !interval || !in || !fetchAll)
            return false;
        form.resize(900, 600);
        form.show();
        form.findChild<QPushButton *>(QStringLiteral("btnRefresh"))->click();
        const int entry = connection->findText(board);
        if (entry < 0)
            return false;
        connection->setCurrentIndex(entry);
        interval->setValue(int(kTick.count()));
        return true;
    }
};

// 1 MiB sent as Send File sends it, from the window polling the board every
// 10 ms; a reader drains the pty meanwhile.
Transfer sendThroughWindow(const Bridge &bridge)
{
    Transfer t;
    SerialLine line;
    const auto board = serve(bridge, line.port());
    if (!board)
        return t;
    Window window;
    auto *tools = window.form.findChild<SessionTools *>();
    auto *out = window.form.findChild<TerminalPane *>(QStringLiteral("txtOut"));
    if (!tools || !out || !window.pickBoard())
        return t;
    t.ran = true;
    window.form.findChild<QPushButton *>(QStringLiteral("btnClear"))->click();
    const qsizetype prompt = out->characterCount();
    const std::vector<std::uint8_t> pattern = patternBytes(kSendBytes);
    const QByteArray bytes(reinterpret_cast<const char *>(pattern.data()), qsizetype(pattern.size()));
    std::atomic<bool> exact{false};
    std::atomic<bool> stop{false};
    std::thread reader(drain, line.fd(), kSendBytes, std::ref(exact), std::ref(stop));
    QEventLoop loop;
    QObject::connect(tools->sender(), &ByteSender::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::milliseconds(kTransferMax), &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    if (tools->startSend(bytes, QStringLiteral("bench"), 0))
        loop.exec();
    const qsizetype sent = tools->sender()->sentCount();
    if (sent < kSendBytes)
        stop = true;
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    t.bytesPerSecond = double(sent) / seconds;
    const QString shown = out->text().mid(prompt);
    qsizetype wrongAt = 0;
    while (wrongAt < shown.size() && shown[wrongAt].unicode() == patternByte(wrongAt))
        ++wrongAt;
    t.exact = exact && sent == kSendBytes && shown.size() == kSendBytes && wrongAt == shown.size();
    if (!t.exact)
        std::printf("%9s sent %lld; the transmit pane holds %lld characters after its prompt, the first %lld as sent\n",
                    "", (long long)sent, (long long)shown.size(), (long long)wrongAt);
    window.interval->setValue(0);
    return t;
}

// 3 MB into the window's panes with fetch-all on.
Transfer fetchIntoPanes(const Bridge &bridge)
{
    Transfer t;
    SerialLine line;
    const auto board = serve(bridge, line.port());
    if (!board)
        return t;
    Window window;
    if (!window.pickBoard())
        return t;
    window.fetchAll->setOn(true);
    t.ran = true;
    window.form.findChild<QPushButton *>(QStringLiteral("btnClear"))->click();
    // The pane's prompt comes before what arrives.
    const qsizetype prompt = window.in->characterCount();
    ::fcntl(line.fd(), F_SETFL, ::fcntl(line.fd(), F_GETFL) | O_NONBLOCK);
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    std::thread writer(flood, line.fd(), kFetchBytes, std::cref(stop));
    // How the bytes came: a block a library call.
    long long blocks = 0;
    const auto counting = QObject::connect(&window.form, &Form1::bytesCrossed,
                                           [&blocks](DataDirection, const QByteArray &, CrossedAt) { ++blocks; });
    const double cpuBefore = cpuSeconds();
    while (window.in->characterCount() < prompt + kFetchBytes && Clock::now() - start < kTransferMax)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    QObject::disconnect(counting);
    std::printf("%9s %lld blocks, %.0f bytes a block; this process %.2f s CPU in %.2f s (the bench's waiting loop "
                "too)\n", "", blocks, blocks ? double(kFetchBytes) / double(blocks) : 0.0, cpu, seconds);
    stop = true;
    writer.join();
    // The console screens out of view draw the burst once they are looked at.
    const auto *term = window.form.findChild<TerminalPane *>(QStringLiteral("txtTerm"));
    const double cpuShown = cpuSeconds();
    const auto shown = Clock::now();
    for (const TerminalPane *pane : std::initializer_list<const TerminalPane *>{window.in, term}) {
        if (pane && pane->consoleScreen())
            (void)pane->consoleScreen()->cursorRow();
    }
    std::printf("%9s the two consoles out of view drew them when looked at in %.0f ms (%.2f s CPU)\n", "",
                std::chrono::duration<double, std::milli>(Clock::now() - shown).count(), cpuSeconds() - cpuShown);
    const QString text = window.in->text().mid(prompt);
    t.bytesPerSecond = double(text.size()) / seconds;
    qsizetype wrongAt = 0;
    while (wrongAt < text.size() && text[wrongAt].unicode() == patternByte(wrongAt))
        ++wrongAt;
    t.exact = text.size() == kFetchBytes && wrongAt == text.size();
    if (!t.exact)
        std::printf("%9s the pane holds %lld characters after its prompt, the first %lld as sent\n", "",
                    (long long)text.size(), (long long)wrongAt);
    window.fetchAll->setOn(false);
    window.interval->setValue(0);
    return t;
}

// ---- Beside other terminals --------------------------------------------------

constexpr double kPeerRate = 300'000;
constexpr long long kPeerBytes = 3'000'000;

struct PeerCpu
{
    double program = -1; // the terminal's CPU seconds over the stream; -1 if it did not run
    double bridge = 0;
    double xServer = 0;
    bool whole = false; // the writer got every byte out in time (and ours showed them all)
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Writes kPeerBytes into `master` at kPeerRate; the writer's own CPU seconds and
// whether all went out.
struct PacedRun
{
    std::atomic<bool> stop{false};
    double writerCpu = 0;
    bool wroteAll = false;
    std::thread writer;

    void start(int master)
    {
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        writer = std::thread([this, master] {
            const double before = threadCpuSeconds();
            paceWriter(master, kPeerRate, kPeerBytes, Clock::now(), stop);
            wroteAll = !stop;
            writerCpu = threadCpuSeconds() - before;
        });
    }
    void finish()
    {
        stop = true;
        writer.join();
    }
};

// Runs the event loop until the writer's run is over, and a little longer for
// what the reader still holds.
void runStream()
{
    runFor(int(1000 * kPeerBytes / kPeerRate) + 500);
}

PeerCpu streamIntoWindow()
{
    PeerCpu cpu;
    SerialLine line;
    const auto board = serve(bridges().front(), line.port());
    if (!board)
        return cpu;
    Window window;
    if (!window.pickBoard())
        return cpu;
    window.fetchAll->setOn(true);
    window.form.findChild<QPushButton *>(QStringLiteral("btnClear"))->click();
    const qsizetype prompt = window.in->characterCount();
    runFor(300);
    const pid_t x = xServerPid();
    const double xBefore = x ? processCpuSeconds(x) : 0;
    const double bridgeBefore = processCpuSeconds(board->processId());
    const double before = cpuSeconds();
    PacedRun run;
    run.start(line.fd());
    runStream();
    run.finish();
    cpu.whole = run.wroteAll;
    // The writer ran in this process too; it is the board's side, not the window's.
    cpu.program = cpuSeconds() - before - run.writerCpu;
    cpu.bridge = processCpuSeconds(board->processId()) - bridgeBefore;
    cpu.xServer = x ? processCpuSeconds(x) - xBefore : 0;
    const QString text = window.in->text().mid(prompt);
    qsizetype wrongAt = 0;
    while (wrongAt < text.size() && text[wrongAt].unicode() == patternByte(wrongAt))
        ++wrongAt;
    cpu.whole = cpu.whole && text.size() == kPeerBytes && wrongAt == text.size();
    if (!cpu.whole)
        std::printf("%9s the pane holds %lld characters after its prompt, the first %lld as sent\n", "",
                    (long long)text.size(), (long long)wrongAt);
    window.fetchAll->setOn(false);
    window.interval->setValue(0);
    return cpu;
}

// Another terminal program on the line, its keyboard a pty of its own that
// nobody types into.
PeerCpu streamIntoPeer(const QString &program, const QStringList &arguments)
{
    PeerCpu cpu;
    SerialLine line;
    SerialLine keys;
    QProcess peer;
    peer.setStandardInputFile(keys.port());
    peer.setStandardOutputFile(QProcess::nullDevice());
    peer.setStandardErrorFile(QProcess::nullDevice());
    // A session of its own: what it signals on leaving is not ours.
    peer.setChildProcessModifier([] { ::setsid(); });
    peer.start(program, arguments + QStringList{line.port()});
    if (!peer.waitForStarted(5000))
        return cpu;
    // Time to open the port and, for a window, to show it.
    runFor(1500);
    const pid_t x = xServerPid();
    const double xBefore = x ? processCpuSeconds(x) : 0;
    const double before = processCpuSeconds(peer.processId());
    PacedRun run;
    run.start(line.fd());
    runStream();
    cpu.program = processCpuSeconds(peer.processId()) - before;
    cpu.xServer = x ? processCpuSeconds(x) - xBefore : 0;
    run.finish();
    // A peer that stopped reading would have held the writer back on a full line.
    cpu.whole = run.wroteAll && peer.state() == QProcess::Running;
    peer.terminate();
    if (!peer.waitForFinished(3000))
        peer.kill();
    peer.waitForFinished(3000);
    return cpu;
}

// ---- Idle ---------------------------------------------------------------------

struct Idle
{
    double windowCpu = 0; // seconds over the run
    double bridgeCpu = 0;
    bool ran = false;
};

Idle idleOnBridge(const Bridge &bridge)
{
    Idle idle;
    SerialLine line;
    const auto board = serve(bridge, line.port());
    if (!board)
        return idle;
    Window window;
    if (!window.pickBoard())
        return idle;
    runFor(500);
    const double windowBefore = cpuSeconds();
    const double bridgeBefore = processCpuSeconds(board->processId());
    runFor(kIdleSeconds * 1000);
    idle.windowCpu = cpuSeconds() - windowBefore;
    idle.bridgeCpu = processCpuSeconds(board->processId()) - bridgeBefore;
    idle.ran = bridgeBefore >= 0;
    window.interval->setValue(0);
    return idle;
}

// The same window on a board of the library's own: what its polls cost without
// any bridge.
double idleOnBuiltInBoard()
{
    Window window;
    if (!window.pickBoard(QStringLiteral("Loopback 1")))
        return -1;
    runFor(500);
    const double before = cpuSeconds();
    runFor(kIdleSeconds * 1000);
    const double cpu = cpuSeconds() - before;
    window.interval->setValue(0);
    return cpu;
}

double idleBareWindow()
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [] {});
    timer.start(kTick);
    runFor(500);
    const double before = cpuSeconds();
    runFor(kIdleSeconds * 1000);
    return cpuSeconds() - before;
}

const char *verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The window's settings apart from the user's.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenBench"));
    QCoreApplication::setApplicationName(QStringLiteral("bench_uart_board"));
    RuntimeFolder runtime;
    if (!runtime.isValid())
        return 1;
    const std::vector<Bridge> all = bridges();
    // The parts named on the command line, or all.
    QStringList parts = app.arguments().mid(1);
    for (const QString &part : std::as_const(parts)) {
        if (!QStringList{"rates", "send", "fetch", "peers", "idle"}.contains(part)) {
            std::fprintf(stderr, "usage: bench_uart_board [rates] [send] [fetch] [peers] [idle]\n");
            return 2;
        }
    }
    if (parts.isEmpty())
        parts = QStringList{"rates", "send", "fetch", "peers", "idle"};
    int status = 0;

    if (!QorInit(nullptr))
        return 1;
    if (parts.contains(QLatin1String("rates"))) {
        std::printf("UART bridges on a pseudo-terminal, a paced writer for %lld s, QorGetRegs every %lld ms:\n\n",
                    (long long)kRun.count(), (long long)kTick.count());
        std::printf("%-9s %12s %10s %10s %8s %12s %12s  %s\n", "bridge", "bytes/s", "sent", "received", "wrong",
                    "p99 lag ms", "worst lag ms", "goal (all, in order, <= 100 ms)");
        for (const Bridge &bridge : all) {
            for (const double rate : {11520.0, 300000.0}) {
                const PacedFigures f = measurePaced(bridge, rate);
                const bool met = !f.failed && f.received == f.sent && f.wrong == 0 && f.worstLagMs <= kLagGoalMs;
                std::printf("%-9s %12.0f %10lld %10lld %8lld %12.1f %12.1f  %s\n", bridge.label, rate, f.sent,
                            f.received, f.wrong, f.p99LagMs, f.worstLagMs, f.failed ? "FAILED" : verdict(met));
                if (f.failed)
                    std::printf("%9s a call failed, error code %d\n", "", int(f.err));
                if (!met)
                    status = 1;
            }
        }
    }
    if (parts.contains(QLatin1String("send"))) {
        std::printf("\nTowards the port: 1 MiB, a reader draining the pty; goal for the compiled bridge "
                    ">= %.0f bytes/s, byte-exact:\n\n", kSendGoal);
        std::printf("%-9s %-28s %14s %8s\n", "bridge", "written by", "bytes/s", "exact");
        for (const Bridge &bridge : all) {
            const Transfer viaWindow = sendThroughWindow(bridge);
            std::printf("%-9s %-28s %14.0f %8s%s\n", bridge.label, "the window, Send File", viaWindow.bytesPerSecond,
                        viaWindow.exact ? "yes" : "NO",
                        &bridge == &all.front() ? (viaWindow.bytesPerSecond >= kSendGoal && viaWindow.exact ? "  met"
                                                                                                           : "  NOT met")
                                                : "");
            if (!viaWindow.exact)
                status = 1;
            // The window ends the library's session as it closes.
            QorInit(nullptr);
            for (const bool wire : {false, true}) {
                const Transfer t = sendToPort(bridge, wire);
                const char *way = wire ? "block writes on the wire" : "QorPutRegs";
                if (!t.ran) {
                    std::printf("%-9s %-28s %14s\n", bridge.label, way, "(not spoken)");
                    continue;
                }
                std::printf("%-9s %-28s %14.0f %8s%s\n", bridge.label, way, t.bytesPerSecond, t.exact ? "yes" : "NO",
                            &bridge == &all.front() ? (t.bytesPerSecond >= kSendGoal && t.exact ? "  met" : "  NOT met")
                                                    : "");
                if (!t.exact)
                    status = 1;
            }
        }
    }
    QorTerm();
    if (parts.contains(QLatin1String("fetch"))) {
        std::printf("\nFrom the port: %lld bytes as fast as they come; goal for the compiled bridge into the panes "
                    ">= %.0f bytes/s, byte-exact:\n\n", kFetchBytes, kFetchGoal);
        std::printf("%-9s %-28s %14s %8s\n", "bridge", "read by", "bytes/s", "exact");
        for (const Bridge &bridge : all) {
            const Transfer panes = fetchIntoPanes(bridge);
            const bool met = panes.bytesPerSecond >= kFetchGoal && panes.exact;
            std::printf("%-9s %-28s %14.0f %8s%s\n", bridge.label, "the window, fetch-all 10 ms", panes.bytesPerSecond,
                        panes.exact ? "yes" : "NO", &bridge == &all.front() ? (met ? "  met" : "  NOT met") : "");
            if (!panes.exact)
                status = 1;
            const Transfer wire = fetchByWire(bridge);
            if (!wire.ran)
                std::printf("%-9s %-28s %14s\n", bridge.label, "long block reads on the wire", "(not spoken)");
            else
                std::printf("%-9s %-28s %14.0f %8s\n", bridge.label, "long block reads on the wire",
                            wire.bytesPerSecond, wire.exact ? "yes" : "NO");
        }
    }
    if (parts.contains(QLatin1String("peers"))) {
        std::printf("\nBeside other terminals: %lld bytes at %.0f bytes/s, each program on a pty of its own in turn; CPU "
                    "seconds from /proc and getrusage; goal: window + bridge <= GTKTerm, or <= 2 x picocom:\n\n",
                    kPeerBytes, kPeerRate);
        std::printf("%-24s %10s %10s %10s %10s %8s\n", "", "program", "bridge", "together", "X server", "whole");
        const PeerCpu ours = streamIntoWindow();
        const double oursTogether = ours.program + ours.bridge;
        std::printf("%-24s %10.3f %10.3f %10.3f %10.3f %8s\n", "ours, compiled bridge", ours.program, ours.bridge,
                    oursTogether, ours.xServer, ours.whole ? "yes" : "NO");
        if (!ours.whole)
            status = 1;
        const PeerCpu picocom = streamIntoPeer(QStringLiteral("picocom"),
                                               {QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("3000000")});
        const bool hasDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
        const PeerCpu gtkterm = hasDisplay
            ? streamIntoPeer(QStringLiteral("gtkterm"), {QStringLiteral("-s"), QStringLiteral("3000000"), QStringLiteral("-p")})
            : PeerCpu{};
        for (const auto &[label, peer] : {std::pair<const char *, const PeerCpu &>{"picocom", picocom},
                                          std::pair<const char *, const PeerCpu &>{"GTKTerm", gtkterm}}) {
            if (peer.program < 0)
                std::printf("%-24s %10s\n", label, hasDisplay || label[0] == 'p' ? "(did not run)" : "(no display)");
            else
                std::printf("%-24s %10.3f %10s %10.3f %10.3f %8s\n", label, peer.program, "", peer.program,
                            peer.xServer, peer.whole ? "yes" : "NO");
        }
        // A peer that did not take the stream gives no figure to compare with.
        if (picocom.program > 0 && picocom.whole)
            std::printf("ours / picocom %.2f (goal <= 2)%s\n", oursTogether / picocom.program,
                        oursTogether <= 2 * picocom.program ? "  met" : "  NOT met");
        if (gtkterm.program > 0 && gtkterm.whole)
            std::printf("ours / GTKTerm %.2f (goal <= 1)%s\n", oursTogether / gtkterm.program,
                        oursTogether <= gtkterm.program ? "  met" : "  NOT met");
    }
    if (parts.contains(QLatin1String("idle"))) {
        std::printf("\nIdle: %d s of polls every %lld ms, CPU seconds from /proc and getrusage; goal for the compiled "
                    "bridge: window + bridge <= %.1f x a bare window with a %lld ms timer:\n\n",
                    kIdleSeconds, (long long)kTick.count(), kIdleGoalRatio, (long long)kTick.count());
        const double bare = idleBareWindow();
        std::printf("%-14s %10s %10s %10s %8s\n", "", "window", "bridge", "together", "x bare");
        std::printf("%-14s %10.3f %10s %10.3f %8.2f\n", "bare window", bare, "", bare, 1.0);
        const double builtIn = idleOnBuiltInBoard();
        std::printf("%-14s %10.3f %10s %10.3f %8.2f  (the window on \"Loopback 1\", no bridge)\n", "built-in board",
                    builtIn, "", builtIn, bare > 0 ? builtIn / bare : 0);
        for (const Bridge &bridge : all) {
            const Idle idle = idleOnBridge(bridge);
            if (!idle.ran) {
                std::printf("%-14s FAILED\n", bridge.label);
                status = 1;
                continue;
            }
            const double together = idle.windowCpu + idle.bridgeCpu;
            const double ratio = bare > 0 ? together / bare : 0;
            std::printf("%-14s %10.3f %10.3f %10.3f %8.2f%s\n", bridge.label, idle.windowCpu, idle.bridgeCpu, together,
                        ratio, &bridge == &all.front() ? (ratio <= kIdleGoalRatio ? "  met" : "  NOT met") : "");
        }
    }
    return status;
}
