// The block read, for a double that offers it: linked in, it is found where the
// program looks for it at run time; left out, the double is a library without it.
// It asks the double's status and data outcomes byte by byte, as a board would
// be read behind it, and records one call.
#include "library_double.h"

#include <QString>

extern "C" int32_t QorGetRegs(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t capacity, int32_t *pCount,
                              int32_t *pErr, uint16_t *pReserved)
{
    LibraryDouble &lib = activeLibraryDouble();
    lib.calls << QStringLiteral("QorGetRegs(%1,%2)").arg(addr).arg(capacity);
    if (!pErr)
        lib.faults << QStringLiteral("QorGetRegs: no error-code place");
    if (pReserved)
        lib.faults << QStringLiteral("QorGetRegs: reserved pointer not null");
    if (!pCount || !pbData || capacity < 0) {
        lib.faults << QStringLiteral("QorGetRegs: no place for the bytes or their count");
        return 0;
    }
    *pCount = 0;
    if (!lib.openChannels.count(hif)) {
        lib.faults << QStringLiteral("QorGetRegs: handle not open");
        return 0;
    }
    if (addr != QOR_REG_DATA) {
        lib.faults << QStringLiteral("QorGetRegs: register %1").arg(addr);
        return 0;
    }
    while (*pCount < capacity) {
        std::uint8_t status = 0;
        if (!lib.statusReadOutcome(status))
            return 0;
        if (status & QOR_STATUS_UPLOAD_EMPTY)
            break;
        std::uint8_t b = 0;
        if (!lib.dataReadOutcome(b))
            return 0;
        pbData[(*pCount)++] = b;
        lib.received.append(static_cast<char>(b));
    }
    return 1;
}
