/*
 * Looks up the library's optional block read and write by name in the running process, once each,
 * and hands them out as function pointers that are null when absent. getRegs prefers
 * QorGetRegsWithin and otherwise falls back to an adapter over QorGetRegs.
 */
#include "link/optional_entries.h"

#include <dlfcn.h>

namespace {

// The library is linked in for good, so one look lasts the process.
QorGetRegsFunction unboundedEntry()
{
    static const auto entry = reinterpret_cast<QorGetRegsFunction>(dlsym(RTLD_DEFAULT, "QorGetRegs"));
    return entry;
}

int32_t getRegsUnbounded(QorHandle hif, uint8_t addr, uint8_t *pbData, int32_t capacity, int32_t *pCount,
                         int32_t /*waitUs*/, int32_t *pErr, uint16_t *pReserved)
{
    return unboundedEntry()(hif, addr, pbData, capacity, pCount, pErr, pReserved);
}

} // namespace

QorGetRegsWithinFunction OptionalEntries::getRegs()
{
    static const QorGetRegsWithinFunction entry = []() -> QorGetRegsWithinFunction {
        if (const auto within = reinterpret_cast<QorGetRegsWithinFunction>(dlsym(RTLD_DEFAULT, "QorGetRegsWithin")))
            return within;
        // The adapter ignores waitUs, so it is offered only when QorGetRegs was found.
        return unboundedEntry() ? &getRegsUnbounded : nullptr;
    }();
    return entry;
}

QorPutRegsFunction OptionalEntries::putRegs()
{
    static const auto entry = reinterpret_cast<QorPutRegsFunction>(dlsym(RTLD_DEFAULT, "QorPutRegs"));
    return entry;
}
