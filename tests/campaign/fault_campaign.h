// A random run over the real window with the random library double behind it:
// every step a user action or a timer tick, every outcome of the library drawn
// from the seed, and after every step the checks that must hold whatever
// happened.
#ifndef TALVOREN_FAULT_CAMPAIGN_H
#define TALVOREN_FAULT_CAMPAIGN_H

#include <QString>
#include <cstdint>

struct CampaignOutcome
{
    qint64 steps = 0;
    qint64 sessions = 0; // windows opened and closed
    qint64 bytesSent = 0;
    qint64 bytesReceived = 0;
    QString failure; // empty when every check held; else the seed, the step and what broke
};

class FaultCampaign
{
public:
    // Runs `steps` steps from `seed`, over as many windows as it takes. Stops at
    // the first broken check. Needs a QApplication.
    static CampaignOutcome run(std::uint64_t seed, qint64 steps);

private:
    class Run;
};

#endif
