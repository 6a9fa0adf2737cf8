// The fault campaign for as long as asked:
//   fault_campaign_run STEPS [FIRST_SEED [STEPS_PER_SEED]]
// Runs seeds FIRST_SEED, FIRST_SEED + 1, ... until STEPS steps have run, and
// prints how many steps and seeds ran. Exits 1 at the first broken check, with
// the seed and step that reproduce it.
#include "fault_campaign.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s STEPS [FIRST_SEED [STEPS_PER_SEED]]\n", argv[0]);
        return 2;
    }
    const qint64 total = std::strtoll(argv[1], nullptr, 10);
    const quint64 firstSeed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const qint64 perSeed = argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 10000;
    if (total <= 0 || perSeed <= 0) {
        std::fprintf(stderr, "STEPS and STEPS_PER_SEED must be positive\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QElapsedTimer clock;
    clock.start();
    CampaignOutcome sum;
    quint64 seed = firstSeed;
    for (; sum.steps < total; ++seed) {
        const CampaignOutcome one = FaultCampaign::run(seed, std::min(perSeed, total - sum.steps));
        sum.steps += one.steps;
        sum.sessions += one.sessions;
        sum.bytesSent += one.bytesSent;
        sum.bytesReceived += one.bytesReceived;
        if (!one.failure.isEmpty()) {
            std::printf("FAILED after %lld steps over seeds %llu to %llu:\n%s\n", sum.steps, firstSeed, seed,
                        qPrintable(one.failure));
            return 1;
        }
        std::printf("seed %llu: %lld steps, %lld windows (total %lld steps, %.0f s)\n", seed, one.steps,
                    one.sessions, sum.steps, double(clock.elapsed()) / 1000.0);
        std::fflush(stdout);
    }
    std::printf("passed: %lld steps over %llu seeds (%llu to %llu), %lld windows, %lld bytes sent, "
                "%lld received, %.0f s\n",
                sum.steps, seed - firstSeed, firstSeed, seed - 1, sum.sessions, sum.bytesSent, sum.bytesReceived,
                double(clock.elapsed()) / 1000.0);
    return 0;
}
