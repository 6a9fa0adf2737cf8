// The block write, for a double that offers it: linked in, it is found where the
// program looks for it at run time; left out, the double is a library without it.
// It asks the double's status and write outcomes byte by byte, as a board would
// be written behind it, and records one call.
#include "library_double.h"

#include <QString>

extern "C" int32_t QorPutRegs(QorHandle hif, uint8_t addr, const uint8_t *pbData, int32_t count, int32_t *pTaken,
                              int32_t *pErr, uint16_t *pReserved)
{
    LibraryDouble &lib = activeLibraryDouble();
    lib.calls << QStringLiteral("QorPutRegs(%1,%2)").arg(addr).arg(count);
    if (!pErr)
        lib.faults << QStringLiteral("QorPutRegs: no error-code place");
    if (pReserved)
        lib.faults << QStringLiteral("QorPutRegs: reserved pointer not null");
    if (!pTaken || (!pbData && count > 0) || count < 0) {
        lib.faults << QStringLiteral("QorPutRegs: no bytes or no place for their count");
        return 0;
    }
    *pTaken = 0;
    if (!lib.openChannels.count(hif)) {
        lib.faults << QStringLiteral("QorPutRegs: handle not open");
        return 0;
    }
    if (addr != QOR_REG_DATA) {
        lib.faults << QStringLiteral("QorPutRegs: register %1").arg(addr);
        return 0;
    }
    while (*pTaken < count) {
        std::uint8_t status = 0;
        if (!lib.statusReadOutcome(status))
            return 0;
        if (status & QOR_STATUS_DOWNLOAD_FULL)
            break;
        if (!lib.writeOutcome(pbData[*pTaken]))
            return 0;
        lib.written.append(static_cast<char>(pbData[(*pTaken)++]));
    }
    return 1;
}
