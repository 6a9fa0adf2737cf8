// QorGetRegs as the terminal's fetch-all mode calls it: once every 10 ms, on a
// streaming board, taking what waits. Bytes a second into the caller, every byte
// checked against the board's count (0 to 255 and round), on the built-in
// streaming board, the reference server's streaming design in both protocol
// versions, and the Verilog streaming design free running.
#include "bench_measure.h"
#include <qorutil.h>
#include <reference_server.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTick{10};
constexpr std::chrono::seconds kRun{3};
// What one call may store: far more than any board gives in one tick.
constexpr int32_t kCapacity = 1 << 16;

struct Figures
{
    double bytesPerSecond = 0;
    double medianCallMs = 0;
    double longestCallMs = 0;
    bool inOrder = true;
    bool failed = false;
};

Figures measure(const char *board)
{
    Figures figures;
    std::array<char, QOR_NAME_SIZE> name{};
    std::copy(board, board + std::char_traits<char>::length(board), name.begin());
    QorHandle hif = nullptr;
    int32_t err = 0;
    if (!QorOpenData(&hif, name.data(), &err, nullptr)) {
        figures.failed = true;
        return figures;
    }
    std::vector<std::uint8_t> buffer(kCapacity);
    std::vector<double> callMs;
    long long total = 0;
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
        total += count;
        if (!ok) {
            figures.failed = true;
            break;
        }
        next += kTick;
        std::this_thread::sleep_until(next);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    QorCloseData(hif, &err);
    figures.bytesPerSecond = double(total) / seconds;
    figures.medianCallMs = median(callMs);
    figures.longestCallMs = callMs.empty() ? 0 : *std::max_element(callMs.begin(), callMs.end());
    return figures;
}

void report(const char *label, const Figures &f, double goal)
{
    std::printf("%-52s %12.0f %9.3f %9.3f  %-8s %s\n", label, f.bytesPerSecond, f.medianCallMs, f.longestCallMs,
                f.failed ? "FAILED" : (f.inOrder ? "yes" : "NO"),
                goal <= 0 ? "" : (f.bytesPerSecond >= goal && f.inOrder && !f.failed ? "met" : "NOT met"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RuntimeFolder runtime;
    if (!runtime.isValid() || !QorInit(nullptr))
        return 1;
    std::printf("QorGetRegs every %lld ms for %lld s, up to %d bytes a call:\n\n", (long long)kTick.count(),
                (long long)kRun.count(), kCapacity);
    std::printf("%-52s %12s %9s %9s  %-8s %s\n", "Board", "bytes/s", "median ms", "max ms", "in order", "goal");

    report("built-in \"Stream 1 (streaming)\" (goal 1 000 000)", measure("Stream 1 (streaming)"), 1e6);

    const QString python = QStringLiteral(TALVOREN_PYTHON);
    const QString server = QStringLiteral(TALVOREN_BOARD_SERVER);
    for (const int protocol : {2, 1}) {
        const QString name = QStringLiteral("Bench stream v%1").arg(protocol);
        const auto board = startBoardServer(python, {server, QStringLiteral("--design"), QStringLiteral("stream"),
                                                     QStringLiteral("--protocol"), QString::number(protocol), name});
        const QByteArray label = protocol == 2 ? "reference server, stream, version 2 (goal 200 000)"
                                               : "reference server, stream, version 1 (byte by byte)";
        if (!board) {
            std::printf("%-52s did not serve\n", label.constData());
            continue;
        }
        report(label.constData(), measure(name.toUtf8().constData()), protocol == 2 ? 2e5 : 0);
    }

#ifdef TALVOREN_VERILOG_STREAM_BOARD
    {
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
    QorTerm();
    return 0;
}
