#include "link/optional_entries.h"

#include <dlfcn.h>

QorGetRegsFunction OptionalEntries::getRegs()
{
    // The library is linked in for good, so one look lasts the process.
    static const auto entry = reinterpret_cast<QorGetRegsFunction>(dlsym(RTLD_DEFAULT, "QorGetRegs"));
    return entry;
}
