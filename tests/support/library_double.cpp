/*
 * Implements the device library's C entry points over whichever double activeLibraryDouble()
 * returns. Each call checks what the program hands over, logging misuse in faults without
 * stopping. It then appends itself to calls and lets the double decide the outcome. Channels are
 * fake handles tracked in openChannels. Register reads and writes need an open handle, and only
 * data-register bytes that succeed are added to received or written.
 */
#include "library_double.h"

#include <QString>

namespace {

// Distinct, never dereferenced handle values.
char g_handleSpace[1024];
// Advances once per successful open and wraps modulo 1024, so the 1025th open hands back the same
// address as the first.
std::size_t g_nextHandle = 0;

// Returns the double even after logging a fault, so the caller still records the call and asks for
// its outcome.
LibraryDouble &checked(const char *op, const int32_t *pErr, const uint16_t *pReserved = nullptr)
{
    LibraryDouble &lib = activeLibraryDouble();
    if (!pErr)
        lib.faults << QStringLiteral("%1: no error-code place").arg(QLatin1String(op));
    if (pReserved)
        lib.faults << QStringLiteral("%1: reserved pointer not null").arg(QLatin1String(op));
    return lib;
}

// A handle counts as known only while it is in openChannels, that is, opened and not yet closed.
bool knownChannel(LibraryDouble &lib, const char *op, QorHandle hif)
{
    if (lib.openChannels.count(hif))
        return true;
    lib.faults << QStringLiteral("%1: handle not open").arg(QLatin1String(op));
    return false;
}

} // namespace

extern "C" {

int32_t QorInit(int32_t *pErr)
{
    LibraryDouble &lib = checked("QorInit", pErr);
    lib.calls << QStringLiteral("QorInit");
    return lib.initOutcome();
}

void QorTerm(void)
{
    LibraryDouble &lib = activeLibraryDouble();
    lib.calls << QStringLiteral("QorTerm");
    lib.termOutcome();
}

int32_t ToskGetDevCount(int32_t *pErr)
{
    LibraryDouble &lib = checked("ToskGetDevCount", pErr);
    lib.calls << QStringLiteral("ToskGetDevCount");
    return lib.countOutcome();
}

int32_t ToskGetDevName(int32_t index, char *szName, int32_t *pErr)
{
    LibraryDouble &lib = checked("ToskGetDevName", pErr);
    lib.calls << QStringLiteral("ToskGetDevName(%1)").arg(index);
    return lib.nameOutcome(index, szName);
}

int32_t ToskGetDefaultDev(int32_t *pErr)
{
    LibraryDouble &lib = checked("ToskGetDefaultDev", pErr);
    lib.calls << QStringLiteral("ToskGetDefaultDev");
    return lib.defaultOutcome();
}

int32_t QorOpenData(QorHandle *phif, char *szName, int32_t *pErr, uint16_t *pReserved)
{
    LibraryDouble &lib = checked("QorOpenData", pErr, pReserved);
    // A nonzero handle place or a second channel is logged as a fault, but the open still goes
    // ahead.
    if (*phif)
        lib.faults << QStringLiteral("QorOpenData: handle place not null");
    if (!lib.openChannels.empty())
        lib.faults << QStringLiteral("QorOpenData: a channel is already open");
    // Keeps all QOR_NAME_SIZE bytes, including any after the first zero, while the call log shows
    // the name only up to its first zero.
    lib.lastNameBuffer = QByteArray(szName, QOR_NAME_SIZE);
    lib.calls << QStringLiteral("QorOpenData(%1)").arg(QString::fromLatin1(szName, qstrnlen(szName, QOR_NAME_SIZE)));
    switch (lib.openOutcome()) {
    case LibraryDouble::Open::Refused:
        return 0;
    // Reports success but leaves *phif unchanged and adds nothing to openChannels or opened.
    case LibraryDouble::Open::OpenedWithoutHandle:
        return 1;
    case LibraryDouble::Open::Opened:
        break;
    }
    *phif = &g_handleSpace[g_nextHandle++ % sizeof g_handleSpace];
    lib.openChannels.insert(*phif);
    ++lib.opened;
    return 1;
}

int32_t QorCloseData(QorHandle hif, int32_t *pErr)
{
    LibraryDouble &lib = checked("QorCloseData", pErr);
    lib.calls << QStringLiteral("QorCloseData");
    if (knownChannel(lib, "QorCloseData", hif))
        lib.openChannels.erase(hif); // a failed close still ends the channel here
    return lib.closeOutcome();
}

int32_t QorGetReg(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t *pErr, uint16_t *pReserved)
{
    LibraryDouble &lib = checked("QorGetReg", pErr, pReserved);
    lib.calls << QStringLiteral("QorGetReg(%1)").arg(addr);
    if (!knownChannel(lib, "QorGetReg", hif))
        return 0;
    // Status reads skip received, which only gathers data-register bytes.
    if (addr == QOR_REG_STATUS)
        return lib.statusReadOutcome(*pbData);
    if (addr != QOR_REG_DATA) {
        lib.faults << QStringLiteral("QorGetReg: register %1").arg(addr);
        return 0;
    }
    const int32_t ok = lib.dataReadOutcome(*pbData);
    if (ok)
        lib.received.append(static_cast<char>(*pbData));
    return ok;
}

int32_t QorPutReg(QorHandle hif, uint8_t addr, uint8_t bData, int32_t *pErr, uint16_t *pReserved)
{
    LibraryDouble &lib = checked("QorPutReg", pErr, pReserved);
    // The byte is logged in hex, so 65 appears as 41.
    lib.calls << QStringLiteral("QorPutReg(%1,%2)").arg(addr).arg(QString::number(bData, 16));
    if (!knownChannel(lib, "QorPutReg", hif))
        return 0;
    if (addr != QOR_REG_DATA) {
        lib.faults << QStringLiteral("QorPutReg: register %1").arg(addr);
        return 0;
    }
    const int32_t ok = lib.writeOutcome(bData);
    if (ok)
        lib.written.append(static_cast<char>(bData));
    return ok;
}

} // extern "C"
