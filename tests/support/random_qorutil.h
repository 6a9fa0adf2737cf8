// A stand-in for the device library whose every outcome is drawn from a seeded
// generator, so that one seed always gives the same run. Counts, names, indexes
// and status bytes come from the awkward ends of their ranges as often as from
// the middle, and each session draws how often each operation fails.
#ifndef TALVOREN_RANDOM_QORUTIL_H
#define TALVOREN_RANDOM_QORUTIL_H

#include "library_double.h"

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <random>

class RandomQorutil : public LibraryDouble
{
public:
    static RandomQorutil &instance();

    // Starts the generator again from `seed`.
    void reseed(std::uint64_t seed);
    // Forgets the record and draws new failure rates for the next session.
    void newSession();

    // What the last listing was told, for checking the connection list.
    int32_t lastCount = 0;
    QList<QByteArray> namesGiven; // each up to its first zero within the 256 bytes
    int32_t lastDefault = 0;
    int32_t lastInit = 0;

    // Draws for the campaign's driver, from the same generator.
    std::uint32_t below(std::uint32_t n);
    bool chance(double p);

private:
    int32_t initOutcome() override;
    int32_t countOutcome() override;
    int32_t nameOutcome(int32_t index, char *szName) override;
    int32_t defaultOutcome() override;
    Open openOutcome() override;
    int32_t closeOutcome() override;
    int32_t statusReadOutcome(std::uint8_t &value) override;
    int32_t dataReadOutcome(std::uint8_t &value) override;
    int32_t writeOutcome(std::uint8_t value) override;

    std::uint8_t anyByte();
    std::uint8_t statusByte();
    double failureRate();

    std::mt19937_64 rng_;
    // How often each operation fails in this session.
    double nameFails_ = 0;
    double openFails_ = 0;
    double closeFails_ = 0;
    double readFails_ = 0;
    double writeFails_ = 0;
    double busyBits_ = 0; // how often a status byte keeps its download-full and upload-empty bits
};

#endif
