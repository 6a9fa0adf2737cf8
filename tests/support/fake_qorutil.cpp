#include "fake_qorutil.h"

#include <QString>
#include <cstring>

namespace {

FakeQorutil g_fake;
// Distinct, never dereferenced handle values.
char g_handleSpace[1024];
std::size_t g_nextHandle = 0;

QString hex(std::uint8_t b)
{
    return QString::number(b, 16);
}

void checkPlaces(const char *op, const int32_t *pErr, const uint16_t *pReserved = nullptr)
{
    if (!pErr)
        g_fake.faults << QStringLiteral("%1: no error-code place").arg(QLatin1String(op));
    if (pReserved)
        g_fake.faults << QStringLiteral("%1: reserved pointer not null").arg(QLatin1String(op));
}

bool knownChannel(const char *op, QorHandle hif)
{
    if (g_fake.openChannels.count(hif))
        return true;
    g_fake.faults << QStringLiteral("%1: handle not open").arg(QLatin1String(op));
    return false;
}

} // namespace

FakeQorutil &FakeQorutil::instance()
{
    return g_fake;
}

void FakeQorutil::reset()
{
    g_fake = FakeQorutil();
}

extern "C" {

int32_t QorInit(int32_t *pErr)
{
    checkPlaces("QorInit", pErr);
    g_fake.calls << QStringLiteral("QorInit");
    return g_fake.initResult;
}

void QorTerm(void)
{
    g_fake.calls << QStringLiteral("QorTerm");
}

int32_t ToskGetDevCount(int32_t *pErr)
{
    checkPlaces("ToskGetDevCount", pErr);
    g_fake.calls << QStringLiteral("ToskGetDevCount");
    return g_fake.devCount;
}

int32_t ToskGetDevName(int32_t index, char *szName, int32_t *pErr)
{
    checkPlaces("ToskGetDevName", pErr);
    g_fake.calls << QStringLiteral("ToskGetDevName(%1)").arg(index);
    if (index < 0 || index >= g_fake.names.size() || !g_fake.names[index])
        return 0;
    const QByteArray &name = *g_fake.names[index];
    // Exactly what the script says, up to the whole buffer: no zero is added.
    std::memcpy(szName, name.constData(), std::min<std::size_t>(name.size() + 1, QOR_NAME_SIZE));
    return 1;
}

int32_t ToskGetDefaultDev(int32_t *pErr)
{
    checkPlaces("ToskGetDefaultDev", pErr);
    g_fake.calls << QStringLiteral("ToskGetDefaultDev");
    return g_fake.defaultDev;
}

int32_t QorOpenData(QorHandle *phif, char *szName, int32_t *pErr, uint16_t *pReserved)
{
    checkPlaces("QorOpenData", pErr, pReserved);
    if (*phif)
        g_fake.faults << QStringLiteral("QorOpenData: handle place not null");
    g_fake.lastNameBuffer = QByteArray(szName, QOR_NAME_SIZE);
    g_fake.calls << QStringLiteral("QorOpenData(%1)").arg(QString::fromLatin1(szName, qstrnlen(szName, QOR_NAME_SIZE)));
    if (!g_fake.openSucceeds)
        return 0;
    if (g_fake.openGivesNoHandle)
        return 1;
    *phif = &g_handleSpace[g_nextHandle++ % sizeof g_handleSpace];
    g_fake.openChannels.insert(*phif);
    ++g_fake.opened;
    return 1;
}

int32_t QorCloseData(QorHandle hif, int32_t *pErr)
{
    checkPlaces("QorCloseData", pErr);
    g_fake.calls << QStringLiteral("QorCloseData");
    if (knownChannel("QorCloseData", hif))
        g_fake.openChannels.erase(hif); // a failed close still ends the channel here
    return g_fake.closeSucceeds;
}

int32_t QorGetReg(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t *pErr, uint16_t *pReserved)
{
    checkPlaces("QorGetReg", pErr, pReserved);
    g_fake.calls << QStringLiteral("QorGetReg(%1)").arg(addr);
    if (!knownChannel("QorGetReg", hif))
        return 0;
    if (addr == QOR_REG_STATUS) {
        if (!g_fake.statusReadSucceeds)
            return 0;
        *pbData = g_fake.status ? *g_fake.status
                                : (g_fake.toReceive.empty() ? QOR_STATUS_UPLOAD_EMPTY : 0);
        return 1;
    }
    if (!g_fake.dataReadSucceeds || g_fake.toReceive.empty())
        return 0;
    *pbData = g_fake.toReceive.front();
    g_fake.toReceive.pop_front();
    g_fake.received.append(static_cast<char>(*pbData));
    return 1;
}

int32_t QorPutReg(QorHandle hif, uint8_t addr, uint8_t bData, int32_t *pErr, uint16_t *pReserved)
{
    checkPlaces("QorPutReg", pErr, pReserved);
    g_fake.calls << QStringLiteral("QorPutReg(%1,%2)").arg(addr).arg(hex(bData));
    if (!knownChannel("QorPutReg", hif) || !g_fake.writeSucceeds)
        return 0;
    g_fake.written.append(static_cast<char>(bData));
    return 1;
}

} // extern "C"
