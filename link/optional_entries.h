// Entry points of our own library that a maker's library may lack. They are
// looked up at run time, so the program still starts and works without them.
#ifndef TALVOREN_OPTIONAL_ENTRIES_H
#define TALVOREN_OPTIONAL_ENTRIES_H

#include <qorutil.h>

namespace OptionalEntries {

// The block read of the library in use, or null: then bytes are read one by one.
// Its wait for the board keeps to `waitUs` where the library can
// (QorGetRegsWithin); one with only QorGetRegs waits as long as that does.
QorGetRegsWithinFunction getRegs();

// The block write of the library in use, or null: then bytes are written one by one.
QorPutRegsFunction putRegs();

} // namespace OptionalEntries

#endif
