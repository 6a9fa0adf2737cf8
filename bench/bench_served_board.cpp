// What one exchange costs on a served board against a built-in one: open, status
// read, data access, close, as the terminal makes for every byte and every poll.
// The served board is the reference board server, run as a user runs it.
#include <qorutil.h>
#include <reference_server.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWarmUp = 200;
constexpr int kExchanges = 5000;
const char kServed[] = "Bench board";
const char kBuiltIn[] = "Loopback 1";

// One exchange; even ones send a byte, odd ones take it back, so the FIFO never
// fills and every data access goes through. False if any step failed.
bool exchange(const char *board, int i)
{
    std::array<char, QOR_NAME_SIZE> name{};
    std::copy(board, board + std::char_traits<char>::length(board), name.begin());
    int32_t err = 0;
    QorHandle hif = nullptr;
    if (!QorOpenData(&hif, name.data(), &err, nullptr))
        return false;
    std::uint8_t status = 0;
    std::uint8_t data = 0;
    const bool moved = QorGetReg(hif, QOR_REG_STATUS, &status, &err, nullptr)
        && (i % 2 == 0 ? QorPutReg(hif, QOR_REG_DATA, std::uint8_t(i), &err, nullptr)
                       : QorGetReg(hif, QOR_REG_DATA, &data, &err, nullptr));
    return QorCloseData(hif, &err) && moved;
}

double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(p * double(sorted.size() - 1) + 0.5)];
}

struct Figures
{
    double medianUs = 0;
    double p99Us = 0;
};

// Both boards measured in turns, so that the machine's noise falls on both alike.
bool measure(Figures &served, Figures &builtIn)
{
    std::vector<double> servedUs;
    std::vector<double> builtInUs;
    QElapsedTimer clock;
    for (int i = 0; i < kWarmUp + kExchanges; ++i) {
        for (const char *board : {kServed, kBuiltIn}) {
            clock.start();
            if (!exchange(board, i)) {
                std::fprintf(stderr, "bench_served_board: an exchange with \"%s\" failed\n", board);
                return false;
            }
            const double us = double(clock.nsecsElapsed()) / 1e3;
            if (i >= kWarmUp)
                (board == kServed ? servedUs : builtInUs).push_back(us);
        }
    }
    served = {percentile(servedUs, 0.5), percentile(servedUs, 0.99)};
    builtIn = {percentile(builtInUs, 0.5), percentile(builtInUs, 0.99)};
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RuntimeFolder runtime;
    const auto server = startReferenceServer(QString::fromLatin1(kServed));
    if (!runtime.isValid() || !server || !QorInit(nullptr)) {
        std::fprintf(stderr, "bench_served_board: the reference board server did not start\n");
        return 1;
    }

    Figures served;
    Figures builtIn;
    const bool measured = measure(served, builtIn);
    QorTerm();
    if (!measured)
        return 1;

    std::printf("One exchange (open, status read, data write or read, close), %d of each,\n"
                "served board = examples/board_server.py on a Unix socket:\n\n",
                kExchanges);
    std::printf("%-22s %12s %12s\n", "Board", "median us", "p99 us");
    std::printf("%-22s %12.1f %12.1f\n", "served (reference)", served.medianUs, served.p99Us);
    std::printf("%-22s %12.1f %12.1f\n", "built-in (Loopback 1)", builtIn.medianUs, builtIn.p99Us);
    std::printf("\nServed / built-in median: %.0f x. Goal for the served median: under 100 us.\n"
                "Figures are from one run on a shared, noisy machine: compare them as ratios\n"
                "within this run, not with other runs.\n",
                served.medianUs / builtIn.medianUs);
    return 0;
}
