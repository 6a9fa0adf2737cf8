// QorGetRegs as the terminal's fetch-all mode calls it: once every 10 ms, on a
// streaming board, taking what waits. Bytes a second into the caller, every byte
// checked against the board's count (0 to 255 and round), on the built-in
// streaming board, the reference server's streaming design in every protocol
// version, and the Verilog streaming design free running.
// Then block reads and block writes as fast as they go (QorGetRegs and
// QorPutRegs back to back) against the reference server's streaming design,
// which gives and takes every byte at once, in versions 2 and 3.
#include "bench_measure.h"
#include <qorutil.h>
#include <reference_server.h>

#include <QCoreApplication>

#include <dlfcn.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Requests the library sent: every request's first four bytes go out in a
// send of their own.
std::atomic<long long> requestsSent{0};

} // namespace

// The library's sends come here first (an executable's symbols win), so the
// round trips are counted, not worked out.
extern "C" ssize_t send(int fd, const void *buffer, std::size_t size, int flags)
{
    using Send = ssize_t (*)(int, const void *, std::size_t, int);
    // Resolved once, on the first send: RTLD_NEXT skips this executable and finds the next
    // definition of send, the one the library would have called without this counter.
    static const auto next = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
    if (size == 4) {
        const char op = *static_cast<const char *>(buffer);
        // The first byte is taken as the request's operation letter; a four-byte send starting
        // with any other byte goes through uncounted.
        if (op == 'B' || op == 'L' || op == 'P' || op == 'R' || op == 'W')
            ++requestsSent;
    }
    // Every send, counted or not, is passed on unchanged with the caller's arguments, so the
    // library's traffic is what it would be without the count.
    return next(fd, buffer, size, flags);
}

namespace {

using Clock = std::chrono::steady_clock;

// With a 10 ms tick over 3 s, one run of measure() makes about 300 calls, fewer when calls take
// long.
constexpr std::chrono::milliseconds kTick{10};
constexpr std::chrono::seconds kRun{3};
// What one call may store: far more than any board gives in one tick.
constexpr int32_t kCapacity = 1 << 16;

// One board's results from measure(): inOrder stays true until one byte breaks the count, and err
// holds the failing call's code when failed is set.
struct Figures
{
    double bytesPerSecond = 0;
    double medianCallMs = 0;
    double longestCallMs = 0;
    bool inOrder = true;
    bool failed = false;
    int32_t err = 0;
};

Figures measure(const char *board)
{
    Figures figures;
    // The name goes into a zero-filled array of QOR_NAME_SIZE, so every byte after the board's
    // name is zero.
    std::array<char, QOR_NAME_SIZE> name{};
    std::copy(board, board + std::char_traits<char>::length(board), name.begin());
    QorHandle hif = nullptr;
    int32_t err = 0;
    // A board that will not open gives failed with zero rates and times; err is not copied here.
    if (!QorOpenData(&hif, name.data(), &err, nullptr)) {
        figures.failed = true;
        return figures;
    }
    std::vector<std::uint8_t> buffer(kCapacity);
    std::vector<double> callMs;
    long long total = 0;
    // The first byte is taken as is; after it each byte must be one more, modulo 256: 254, 255, 0
    // stays in order, while 254, 0 clears inOrder.
    int expected = -1; // the first byte sets where the count stands
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < kRun) {
        const auto before = Clock::now();
        int32_t count = 0;
        const bool ok = QorGetRegs(hif, QOR_REG_DATA, buffer.data(), kCapacity, &count, &err, nullptr);
        callMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
        for (int32_t i = 0; i < count; ++i) {
            if (expected >= 0 && buffer[std::size_t(i)] != expected)
                figures.inOrder = false;
            expected = (buffer[std::size_t(i)] + 1) % 256;
        }
        // Bytes from a failing call are still checked and counted before the loop stops, so the
        // rate includes them.
        total += count;
        if (!ok) {
            figures.failed = true;
            figures.err = err;
            break;
        }
        // The schedule advances by a fixed tick from the previous due time, not from now: after a
        // long call the next sleep is shorter or skipped, so calls keep to the 10 ms grid instead
        // of drifting.
        next += kTick;
        std::this_thread::sleep_until(next);
    }
    // Seconds run to the actual end, so an early stop on failure still gives a true rate over the
    // time spent.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QorCloseData(hif, &err);
    figures.bytesPerSecond = double(total) / seconds;
    figures.medianCallMs = median(callMs);
    // An empty list would give 0, though the loop always makes at least one call.
    figures.longestCallMs = callMs.empty() ? 0 : *std::max_element(callMs.begin(), callMs.end());
    return figures;
}

// Bytes moved back to back, calls of up to kFlatOutCall bytes, until `total`.
constexpr int32_t kFlatOutCall = 1 << 20;
// The reported rate is the median of these rounds, so one slow round does not set it.
constexpr int kFlatOutRounds = 5;

struct FlatOut
{
    double megabytesPerSecond = 0; // median of the rounds
    double bytesPerRoundTrip = 0;
    double bytesPerCall = 0;
    bool failed = false;
    int32_t err = 0;
};

// Moves `total` bytes per round for kFlatOutRounds rounds, reading with QorGetRegs or, if `write`,
// writing with QorPutRegs, and stops at the first failed call.
FlatOut flatOut(const char *board, bool write, long long total)
{
    FlatOut figures;
    std::array<char, QOR_NAME_SIZE> name{};
    std::copy(board, board + std::char_traits<char>::length(board), name.begin());
    QorHandle hif = nullptr;
    int32_t err = 0;
    if (!QorOpenData(&hif, name.data(), &err, nullptr)) {
        figures.failed = true;
        figures.err = err;
        return figures;
    }
    // The same buffer serves as the source of writes and the target of reads.
    std::vector<std::uint8_t> buffer(kFlatOutCall, 0x5a);
    std::vector<double> rates;
    // Taken after the board is open and read before it is closed, so the round trips counted are
    // only those of the rounds' calls.
    const long long requestsBefore = requestsSent;
    long long calls = 0;
    long long movedAll = 0;
    for (int round = 0; round < kFlatOutRounds && !figures.failed; ++round) {
        long long moved = 0;
        const auto start = Clock::now();
        while (moved < total) {
            // Each call asks for the rest, up to 1 MiB: for 3 000 000 bytes moved in full, calls
            // of 1 048 576, 1 048 576 and 902 848.
            const int32_t size = int32_t(std::min<long long>(kFlatOutCall, total - moved));
            int32_t count = 0;
            const bool ok = write ? QorPutRegs(hif, QOR_REG_DATA, buffer.data(), size, &count, &err, nullptr)
                                  : QorGetRegs(hif, QOR_REG_DATA, buffer.data(), size, &count, &err, nullptr);
            // A call may move fewer bytes than asked; the loop asks again until the round's total
            // is reached.
            moved += count;
            ++calls;
            if (!ok) {
                figures.failed = true;
                figures.err = err;
                break;
            }
        }
        // Megabytes here are 10^6 bytes; a round cut short by a failure still adds its partial
        // rate.
        rates.push_back(double(moved) / 1e6 / std::chrono::duration<double>(Clock::now() - start).count());
        movedAll += moved;
    }
    const long long trips = requestsSent - requestsBefore;
    QorCloseData(hif, &err);
    figures.megabytesPerSecond = median(rates);
    // Both averages span all rounds; zero trips or calls give 0 rather than a division by zero.
    figures.bytesPerRoundTrip = trips ? double(movedAll) / double(trips) : 0;
    figures.bytesPerCall = calls ? double(movedAll) / double(calls) : 0;
    return figures;
}

// A goal of 0 or less leaves the goal column empty; a failure shows FAILED whatever the rate.
void report(const char *label, const FlatOut &f, double goal)
{
    std::printf("%-46s %9.2f %12.0f %12.0f  %s\n", label, f.megabytesPerSecond, f.bytesPerRoundTrip,
                f.bytesPerCall,
                f.failed ? "FAILED" : goal <= 0 ? "" : (f.megabytesPerSecond >= goal ? "met" : "NOT met"));
    if (f.failed)
        std::printf("%-46s a call failed, error code %d\n", "", int(f.err));
}

// Here the goal is met only when the rate reaches it, every byte was in order and no call failed.
void report(const char *label, const Figures &f, double goal)
{
    std::printf("%-52s %12.0f %9.3f %9.3f  %-8s %s\n", label, f.bytesPerSecond, f.medianCallMs, f.longestCallMs,
                f.failed ? "FAILED" : (f.inOrder ? "yes" : "NO"),
                goal <= 0 ? "" : (f.bytesPerSecond >= goal && f.inOrder && !f.failed ? "met" : "NOT met"));
    if (f.failed)
        std::printf("%-52s a call failed, error code %d\n", "", int(f.err));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Line-buffered, so each row appears as it is printed even when the output goes to a pipe or
    // file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RuntimeFolder runtime;
    // Without a valid runtime folder or an initialised library nothing is measured, and the exit
    // code is 1.
    if (!runtime.isValid() || !QorInit(nullptr))
        return 1;
    std::printf("QorGetRegs every %lld ms for %lld s, up to %d bytes a call:\n\n", (long long)kTick.count(),
                (long long)kRun.count(), kCapacity);
    std::printf("%-52s %12s %9s %9s  %-8s %s\n", "Board", "bytes/s", "median ms", "max ms", "in order", "goal");

    report("built-in \"Stream 1 (streaming)\" (goal 1 000 000)", measure("Stream 1 (streaming)"), 1e6);

    const QString python = QStringLiteral(TALVOREN_PYTHON);
    const QString server = QStringLiteral(TALVOREN_BOARD_SERVER);
    // Each version gets a board name of its own; version 1 is measured without a goal.
    for (const int protocol : {3, 2, 1}) {
        const QString name = QStringLiteral("Bench stream v%1").arg(protocol);
        const auto board = startBoardServer(python, {server, QStringLiteral("--design"), QStringLiteral("stream"),
                                                     QStringLiteral("--protocol"), QString::number(protocol), name});
        const QByteArray label = QByteArray("reference server, stream, version ") + QByteArray::number(protocol)
            + (protocol >= 2 ? " (goal 200 000)" : " (byte by byte)");
        if (!board) {
            std::printf("%-52s did not serve\n", label.constData());
            continue;
        }
        report(label.constData(), measure(name.toUtf8().constData()), protocol >= 2 ? 2e5 : 0);
    }

#ifdef TALVOREN_VERILOG_STREAM_BOARD
    {
        // A rate of 0 cycles per millisecond is the free-running mode the file's opening
        // describes.
        const auto board = startBoardServer(QStringLiteral(TALVOREN_VERILOG_STREAM_BOARD),
                                            {QStringLiteral("--cycles-per-ms"), QStringLiteral("0"),
                                             QStringLiteral("Bench Verilog stream")});
        const char label[] = "Verilog stream_board.v, --cycles-per-ms 0 (goal 100 000)";
        if (board)
            report(label, measure("Bench Verilog stream"), 1e5);
        else
            std::printf("%-52s did not serve\n", label);
    }
#else
    std::printf("(Verilator missing: no Verilog board)\n");
#endif

    // Reads move 3 000 000 bytes a round; writes move 1 MiB to version 3 and 32 768 bytes to
    // version 2.
    constexpr long long kReadTotal = 3'000'000;
    constexpr long long kWriteTotal = 1 << 20;
    // A request a byte: the whole MiB would take minutes.
    constexpr long long kWriteTotalVersion2 = 1 << 15;
    std::printf("\nBack to back, calls of up to %d bytes, median of %d rounds: %lld bytes read, %lld written\n"
                "(%lld to version 2), reference server's stream design; a round trip is a request the\n"
                "library sent, the closing status read of a block read too:\n\n",
                kFlatOutCall, kFlatOutRounds, kReadTotal, kWriteTotal, kWriteTotalVersion2);
    std::printf("%-46s %9s %12s %12s  %s\n", "", "MB/s", "bytes/trip", "bytes/call", "goal");
    // Only versions 3 and 2 are driven back to back; version 1 is not measured flat out.
    for (const int protocol : {3, 2}) {
        const QString name = QStringLiteral("Bench flat out v%1").arg(protocol);
        const auto board = startBoardServer(python, {server, QStringLiteral("--design"), QStringLiteral("stream"),
                                                     QStringLiteral("--protocol"), QString::number(protocol), name});
        const QByteArray version = QByteArray::number(protocol);
        if (!board) {
            std::printf("version %s did not serve\n", version.constData());
            continue;
        }
        const QByteArray boardName = name.toUtf8();
        report(("block read, version " + version + " (goal 5 MB/s)").constData(),
               flatOut(boardName.constData(), false, kReadTotal), 5);
        report(("block write, version " + version + " (goal 1 MB/s)").constData(),
               flatOut(boardName.constData(), true, protocol >= 3 ? kWriteTotal : kWriteTotalVersion2), 1);
    }
    // Called once, after every board has been measured and closed.
    QorTerm();
    return 0;
}
