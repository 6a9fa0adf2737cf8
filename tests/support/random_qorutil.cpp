#include "random_qorutil.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace {
RandomQorutil g_random;

// Bytes that have tripped byte terminals before: zero, line ends, delete, the
// first byte above ASCII, the no-break space, the last byte, the status bits.
constexpr std::array<std::uint8_t, 10> kAwkwardBytes{0x00, 0x01, 0x02, 0x03, 0x0A, 0x0D,
                                                     0x7F, 0x80, 0xA0, 0xFF};
} // namespace

LibraryDouble &activeLibraryDouble()
{
    return g_random;
}

RandomQorutil &RandomQorutil::instance()
{
    return g_random;
}

void RandomQorutil::reseed(std::uint64_t seed)
{
    rng_.seed(seed);
}

std::uint32_t RandomQorutil::below(std::uint32_t n)
{
    return static_cast<std::uint32_t>(rng_() % n);
}

bool RandomQorutil::chance(double p)
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p;
}

double RandomQorutil::failureRate()
{
    static constexpr std::array<double, 5> kRates{0.0, 0.01, 0.05, 0.3, 0.9};
    return kRates[below(kRates.size())];
}

void RandomQorutil::newSession()
{
    clearRecord();
    lastCount = 0;
    namesGiven.clear();
    lastDefault = 0;
    lastInit = 0;
    // Mostly a healthy board, so that bytes flow; else one whose every operation
    // fails at a rate of its own, now and then nearly always.
    const bool healthy = chance(0.6);
    const auto rate = [&] { return healthy ? (chance(0.5) ? 0.0 : 0.01) : failureRate(); };
    nameFails_ = rate();
    openFails_ = rate();
    closeFails_ = rate();
    readFails_ = rate();
    writeFails_ = rate();
    busyBits_ = healthy ? 0.2 : 0.5;
}

std::uint8_t RandomQorutil::statusByte()
{
    // Any byte, but a healthy board sets its two bits less often.
    std::uint8_t b = anyByte();
    if (!chance(busyBits_))
        b &= ~(QOR_STATUS_DOWNLOAD_FULL | QOR_STATUS_UPLOAD_EMPTY);
    return b;
}

std::uint8_t RandomQorutil::anyByte()
{
    return chance(0.3) ? kAwkwardBytes[below(kAwkwardBytes.size())] : static_cast<std::uint8_t>(below(256));
}

int32_t RandomQorutil::initOutcome()
{
    lastInit = chance(0.08) ? 0 : static_cast<int32_t>(1 + below(INT32_MAX));
    return lastInit;
}

int32_t RandomQorutil::countOutcome()
{
    static constexpr std::array<int32_t, 7> kOdd{0, -1, INT32_MIN, 5000, 2'000'000'000, INT32_MAX, 300};
    lastCount = chance(0.7) ? static_cast<int32_t>(1 + below(4)) : kOdd[below(kOdd.size())];
    namesGiven.clear();
    return lastCount;
}

int32_t RandomQorutil::nameOutcome(int32_t index, char *szName)
{
    const bool fails = chance(nameFails_);
    QByteArray name;
    switch (below(8)) {
    case 0:
        break; // empty
    case 1:
        name = QByteArray(QOR_NAME_SIZE - 1, 'L'); // the longest that fits
        break;
    case 2:
        name = QByteArray(QOR_NAME_SIZE, 'N'); // no zero in the whole buffer
        break;
    case 3: // bytes of 128 and more among ASCII
        for (std::uint32_t i = 0, n = 1 + below(40); i < n; ++i)
            name.append(static_cast<char>(chance(0.5) ? 0x80 + below(128) : 0x20 + below(95)));
        break;
    case 4: // any bytes but zero
        for (std::uint32_t i = 0, n = 1 + below(QOR_NAME_SIZE - 1); i < n; ++i)
            name.append(static_cast<char>(1 + below(255)));
        break;
    case 5:
        name = chance(0.5) ? QByteArray("Auto Detect") : QByteArray("< Not Connected >");
        break;
    default:
        name = "Board " + QByteArray::number(index);
        break;
    }
    // A refused name may still have scribbled over the buffer.
    if (fails && chance(0.5))
        std::memset(szName, 'X', QOR_NAME_SIZE);
    if (fails)
        return 0;
    std::memcpy(szName, name.constData(), static_cast<std::size_t>(name.size()));
    if (name.size() < QOR_NAME_SIZE)
        szName[name.size()] = '\0';
    namesGiven.append(QByteArray(szName, static_cast<qsizetype>(strnlen(szName, QOR_NAME_SIZE))));
    return static_cast<int32_t>(1 + below(INT32_MAX));
}

int32_t RandomQorutil::defaultOutcome()
{
    switch (below(6)) {
    case 0:
        lastDefault = -1 - static_cast<int32_t>(below(5));
        break;
    case 1:
        lastDefault = INT32_MIN;
        break;
    case 2:
        lastDefault = INT32_MAX;
        break;
    case 3:
        lastDefault = static_cast<int32_t>(namesGiven.size() + 1 + below(3)); // past the end
        break;
    default:
        lastDefault = static_cast<int32_t>(below(static_cast<std::uint32_t>(namesGiven.size()) + 2));
        break;
    }
    return lastDefault;
}

LibraryDouble::Open RandomQorutil::openOutcome()
{
    if (chance(openFails_))
        return Open::Refused;
    // A library that says yes but hands back nothing.
    return chance(0.01) ? Open::OpenedWithoutHandle : Open::Opened;
}

int32_t RandomQorutil::closeOutcome()
{
    return chance(closeFails_) ? 0 : 1;
}

int32_t RandomQorutil::statusReadOutcome(std::uint8_t &value)
{
    if (chance(readFails_))
        return 0;
    value = statusByte();
    return 1;
}

int32_t RandomQorutil::dataReadOutcome(std::uint8_t &value)
{
    if (chance(readFails_))
        return 0;
    value = anyByte();
    return 1;
}

int32_t RandomQorutil::writeOutcome(std::uint8_t /*value*/)
{
    return chance(writeFails_) ? 0 : 1;
}
