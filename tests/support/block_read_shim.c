/* The block read QorGetRegs over a library that lacks it, as link/qorutil.h
 * defines it: one status read before every byte. It defines nothing else; the
 * nine calls come from the libqorutil.so.1 it links, so a loader that looks
 * QorGetRegs up in it finds the block read, and everything else unchanged. */
#include <qorutil.h>

#include <stddef.h>

QORUTIL_API int32_t QorGetRegs(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t capacity,
                               int32_t *pCount, int32_t *pErr, uint16_t *pReserved)
{
    (void)pReserved;
    int32_t stored = 0;
    if (pCount)
        *pCount = 0;
    if (!pbData || !pCount || capacity < 0) {
        if (pErr)
            *pErr = QOR_ERR_BAD_ARGUMENT;
        return 0;
    }
    if (addr != QOR_REG_DATA) {
        if (pErr)
            *pErr = QOR_ERR_BAD_REGISTER;
        return 0;
    }
    while (stored < capacity) {
        uint8_t status = 0;
        if (!QorGetReg(hif, QOR_REG_STATUS, &status, pErr, NULL))
            return 0;
        if (status & QOR_STATUS_UPLOAD_EMPTY)
            break;
        if (!QorGetReg(hif, QOR_REG_DATA, &pbData[stored], pErr, NULL))
            return 0;
        *pCount = ++stored;
    }
    if (pErr)
        *pErr = QOR_OK;
    return 1;
}
