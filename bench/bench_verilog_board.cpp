// The Verilog board (examples/verilog/verilog_board) against the other boards:
// what one exchange costs (open, status read, data access, close) beside the
// reference board server and a built-in board, measured in turns in one run; and
// how many clock cycles the simulation sustains, idle and while polled every
// millisecond as the terminal polls at its shortest interval.
#include "bench_measure.h"
#include <qorutil.h>
#include <reference_server.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kWarmUp = 200;
constexpr int kExchanges = 3000;
constexpr std::chrono::seconds kRateRun{2};
const char kVerilog[] = "Bench Verilog";
const char kReference[] = "Bench reference";
const char kBuiltIn[] = "Loopback 1";

enum class Access { Write, Read, ReadIfWaiting };

// One exchange as the terminal makes it. A data access the design refuses
// (full, empty) is a whole exchange too: only a failed link counts as failure.
bool exchange(const char *board, Access access, std::uint8_t value = 0)
{
    std::array<char, QOR_NAME_SIZE> name{};
    std::copy(board, board + std::char_traits<char>::length(board), name.begin());
    int32_t err = 0;
    QorHandle hif = nullptr;
    if (!QorOpenData(&hif, name.data(), &err, nullptr))
        return false;
    std::uint8_t status = 0;
    bool linked = QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr);
    if (linked && access == Access::Write)
        linked = QorPutReg(hif, QOR_REG_DATA, value, &err, nullptr) || err != QOR_ERR_LINK_BROKEN;
    else if (linked && (access == Access::Read || !(status & QOR_STATUS_UPLOAD_EMPTY)))
        linked = QorGetReg(hif, QOR_REG_DATA, &value, &err, nullptr) || err != QOR_ERR_LINK_BROKEN;
    return QorCloseData(hif, &err) && linked;
}

// Exchange medians of each board, in turns so that the machine's noise falls on
// all alike; even exchanges write a byte, odd ones read one.
bool measureExchanges(std::array<double, 3> &medianUs)
{
    const std::array<const char *, 3> boards{kVerilog, kReference, kBuiltIn};
    std::array<std::vector<double>, 3> us;
    QElapsedTimer clock;
    for (int i = 0; i < kWarmUp + kExchanges; ++i) {
        for (std::size_t b = 0; b < boards.size(); ++b) {
            clock.start();
            if (!exchange(boards[b], i % 2 ? Access::Read : Access::Write, std::uint8_t('a' + i % 26))) {
                std::fprintf(stderr, "bench_verilog_board: an exchange with \"%s\" failed\n", boards[b]);
                return false;
            }
            if (i >= kWarmUp)
                us[b].push_back(double(clock.nsecsElapsed()) / 1e3);
        }
    }
    for (std::size_t b = 0; b < boards.size(); ++b)
        medianUs[b] = median(us[b]);
    return true;
}

// Cycles per second a freshly started Verilog board ran for kRateRun, with the
// terminal's poll every millisecond or left alone; 0 if it failed.
double cyclesPerSecond(const QString &cyclesPerMs, bool polled)
{
    auto board = startBoardServer(QStringLiteral(TALVOREN_VERILOG_BOARD),
                                  {QStringLiteral("--cycles-per-ms"), cyclesPerMs, QString::fromLatin1(kVerilog)});
    if (!board)
        return 0;
    const auto end = std::chrono::steady_clock::now() + kRateRun;
    auto next = std::chrono::steady_clock::now();
    while (next < end) {
        if (polled && !exchange(kVerilog, Access::ReadIfWaiting))
            return 0;
        next += polled ? std::chrono::milliseconds(1) : kRateRun;
        std::this_thread::sleep_until(std::min(next, end));
    }
    board->stop();
    const auto said = QRegularExpression(QStringLiteral("(\\d+) cycles per second"))
                          .match(QString::fromLatin1(board->output()));
    return said.hasMatch() ? said.captured(1).toDouble() : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RuntimeFolder runtime;
    if (!runtime.isValid() || !QorInit(nullptr))
        return 1;

    std::array<double, 3> medianUs{};
    {
        const auto verilog = startBoardServer(QStringLiteral(TALVOREN_VERILOG_BOARD), {QString::fromLatin1(kVerilog)});
        const auto reference = startReferenceServer(QString::fromLatin1(kReference));
        if (!verilog || !reference || !measureExchanges(medianUs)) {
            std::fprintf(stderr, "bench_verilog_board: the boards did not serve\n");
            return 1;
        }
    }
    std::printf("One exchange (open, status read, data write or read, close), %d with each board,\n"
                "in turns:\n\n",
                kExchanges);
    std::printf("%-44s %10s %10s\n", "Board", "median us", "/ built-in");
    const std::array<const char *, 3> labels{"Verilog (verilog_board, 100 cycles per ms)",
                                             "reference (examples/board_server.py)",
                                             "built-in (Loopback 1)"};
    for (std::size_t b = 0; b < labels.size(); ++b)
        std::printf("%-44s %10.1f %9.1fx\n", labels[b], medianUs[b], medianUs[b] / medianUs[2]);

    std::printf("\nSimulated clock cycles per second, over %lld s each:\n\n", static_cast<long long>(kRateRun.count()));
    std::printf("%-44s %12s %12s\n", "Clock", "idle", "polled 1 ms");
    for (const auto &[rate, label] : {std::pair{"0", "free running (--cycles-per-ms 0)"},
                                      std::pair{"100", "set rate (the default, 100 per ms)"}}) {
        const double idle = cyclesPerSecond(QString::fromLatin1(rate), false);
        const double polled = cyclesPerSecond(QString::fromLatin1(rate), true);
        if (idle <= 0 || polled <= 0) {
            std::fprintf(stderr, "bench_verilog_board: the Verilog board did not report its cycles\n");
            return 1;
        }
        std::printf("%-44s %12.0f %12.0f\n", label, idle, polled);
    }
    QorTerm();
    std::printf("\nFigures are from one run on a shared, noisy machine: compare them as ratios\n"
                "within this run, not with other runs.\n");
    return 0;
}
