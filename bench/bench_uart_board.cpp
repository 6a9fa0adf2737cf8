// The UART bridge (examples/uart_board.py) at a board's line rate: a writer on a
// pseudo-terminal paces itself to 11 520 bytes a second (115 200 baud) and to
// 300 000 (3 Mbaud) while QorGetRegs takes what waits every 10 ms, as the
// terminal's fetch-all mode does. Every byte must arrive once and in order, and
// the reader must never fall more than 100 ms behind the writer's pace.
#include <qorutil.h>
#include <reference_server.h>
#include <serial_line.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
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

std::uint8_t patternByte(long long index)
{
    return std::uint8_t(index % kPattern);
}

struct Figures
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

Figures measure(const QString &python, const QString &bridge, double rate)
{
    Figures figures;
    SerialLine line;
    const int master = line.fd();
    const QString slave = line.port();
    if (slave.isEmpty()) {
        figures.failed = true;
        return figures;
    }
    const QString name = QStringLiteral("Bench UART");
    {
        const auto board = startBoardServer(python, {bridge, slave, QStringLiteral("--name"), name});
        std::array<char, QOR_NAME_SIZE> buffer{};
        const QByteArray encoded = name.toUtf8();
        std::copy(encoded.begin(), encoded.end(), buffer.begin());
        QorHandle hif = nullptr;
        int32_t err = 0;
        if (!board || !QorOpenData(&hif, buffer.data(), &err, nullptr)) {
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
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RuntimeFolder runtime;
    if (!runtime.isValid() || !QorInit(nullptr))
        return 1;
    std::printf("UART bridge on a pseudo-terminal, a paced writer for %lld s, QorGetRegs every %lld ms:\n\n",
                (long long)kRun.count(), (long long)kTick.count());
    std::printf("%12s %10s %10s %8s %12s %12s  %s\n", "bytes/s", "sent", "received", "wrong", "p99 lag ms",
                "worst lag ms", "goal (all, in order, <= 100 ms)");
    int status = 0;
    for (const double rate : {11520.0, 300000.0}) {
        const Figures f = measure(QStringLiteral(TALVOREN_UART_PYTHON), QStringLiteral(TALVOREN_UART_BOARD), rate);
        const bool met = !f.failed && f.received == f.sent && f.wrong == 0 && f.worstLagMs <= kLagGoalMs;
        std::printf("%12.0f %10lld %10lld %8lld %12.1f %12.1f  %s\n", rate, f.sent, f.received, f.wrong,
                    f.p99LagMs, f.worstLagMs, f.failed ? "FAILED" : (met ? "met" : "NOT met"));
        if (f.failed)
            std::printf("%12s a call failed, error code %d\n", "", int(f.err));
        if (!met)
            status = 1;
    }
    QorTerm();
    return status;
}
