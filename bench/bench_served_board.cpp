// What one exchange costs on a served board against a built-in one: open, status
// read, data access, close, as the terminal makes for every byte and every poll.
// The served board is the reference board server, run as a user runs it; the
// same board is measured again through an OpenSSH tunnel on loopback, where sshd
// can be started here.
#include <qorutil.h>
#include <reference_server.h>
#include <ssh_tunnel.h>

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
// A board like it, forwarded by ssh into the same folder under another name. Its
// own server: a board serves one terminal at a time, and the library keeps its
// connection to the direct one.
const char kFar[] = "Bench board far";
const char kTunnelled[] = "Bench board via ssh";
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
    const char *board = nullptr;
    double medianUs = 0;
    double p99Us = 0;
};

// The boards measured in turns, so that the machine's noise falls on all alike.
// Even exchanges write and odd ones read on every board, so no board's FIFO fills.
bool measure(std::vector<Figures> &figures)
{
    std::vector<std::vector<double>> us(figures.size());
    QElapsedTimer clock;
    for (int i = 0; i < kWarmUp + kExchanges; ++i) {
        for (std::size_t b = 0; b < figures.size(); ++b) {
            clock.start();
            if (!exchange(figures[b].board, i)) {
                std::fprintf(stderr, "bench_served_board: an exchange with \"%s\" failed\n", figures[b].board);
                return false;
            }
            if (i >= kWarmUp)
                us[b].push_back(double(clock.nsecsElapsed()) / 1e3);
        }
    }
    for (std::size_t b = 0; b < figures.size(); ++b) {
        figures[b].medianUs = percentile(us[b], 0.5);
        figures[b].p99Us = percentile(us[b], 0.99);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RuntimeFolder runtime;
    const auto server = startReferenceServer(QString::fromLatin1(kServed));
    const auto farServer = startReferenceServer(QString::fromLatin1(kFar));
    if (!runtime.isValid() || !server || !farServer || !QorInit(nullptr)) {
        std::fprintf(stderr, "bench_served_board: the reference board server did not start\n");
        return 1;
    }
    const QString folder = runtime.boards() + QLatin1Char('/');
    SshTunnel tunnel(folder + QLatin1String(kTunnelled) + ".board", folder + QLatin1String(kFar) + ".board");

    std::vector<Figures> figures{{kServed}, {kBuiltIn}};
    if (tunnel.error().isEmpty())
        figures.insert(figures.begin() + 1, Figures{kTunnelled});
    const bool measured = measure(figures);
    QorTerm();
    if (!measured)
        return 1;

    std::printf("One exchange (open, status read, data write or read, close), %d of each,\n"
                "served board = examples/board_server.py on a Unix socket:\n\n",
                kExchanges);
    std::printf("%-24s %12s %12s\n", "Board", "median us", "p99 us");
    const char *const labels[] = {"served (reference)", "through ssh (loopback)", "built-in (Loopback 1)"};
    const Figures &builtIn = figures.back();
    for (const Figures &f : figures) {
        const char *label = f.board == kServed ? labels[0] : f.board == kTunnelled ? labels[1] : labels[2];
        std::printf("%-24s %12.1f %12.1f\n", label, f.medianUs, f.p99Us);
    }
    if (!tunnel.error().isEmpty())
        std::printf("\nNot measured through ssh: %s\n", qPrintable(tunnel.error()));
    else
        std::printf("\nThrough ssh / direct socket median: %.1f x.\n", figures[1].medianUs / figures[0].medianUs);
    std::printf("Served / built-in median: %.0f x. Goal for the served median: under 100 us.\n"
                "Figures are from one run on a shared, noisy machine: compare them as ratios\n"
                "within this run, not with other runs.\n",
                figures[0].medianUs / builtIn.medianUs);
    return 0;
}
