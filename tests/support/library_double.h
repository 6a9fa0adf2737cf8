// What every stand-in for the device library shares: the nine C entry points,
// the checks on what the program hands over, and the record of every call,
// every channel and every byte that crossed the data register. A double only
// decides each operation's outcome.
#ifndef TALVOREN_LIBRARY_DOUBLE_H
#define TALVOREN_LIBRARY_DOUBLE_H

#include <qorutil.h>

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <set>

// What happened.
struct LibraryRecord
{
    QStringList calls;                 // e.g. "QorOpenData(Auto Detect)", "QorPutReg(0,41)"
    QByteArray lastNameBuffer;         // all 256 bytes of the last QorOpenData name
    QByteArray written;                // bytes that reached the data register
    QByteArray received;               // bytes that left the data register
    std::set<QorHandle> openChannels;  // opened and not yet closed
    int opened = 0;
    QStringList faults;                // misuse: unknown handle, second channel, reserved pointer not null, ...
};

class LibraryDouble : public LibraryRecord
{
public:
    LibraryDouble() = default;
    LibraryDouble(const LibraryDouble &) = default;
    LibraryDouble &operator=(const LibraryDouble &) = default;
    virtual ~LibraryDouble() = default;

    void clearRecord() { static_cast<LibraryRecord &>(*this) = LibraryRecord(); }

    // The outcomes, asked after the call has been checked and recorded.
    enum class Open { Refused, Opened, OpenedWithoutHandle };
    virtual int32_t initOutcome() = 0;
    virtual void termOutcome() {}
    virtual int32_t countOutcome() = 0;
    // May write the caller's 256-byte buffer, on failure too.
    virtual int32_t nameOutcome(int32_t index, char *szName) = 0;
    virtual int32_t defaultOutcome() = 0;
    virtual Open openOutcome() = 0;
    virtual int32_t closeOutcome() = 0;
    // Set `value` only on success.
    virtual int32_t statusReadOutcome(std::uint8_t &value) = 0;
    virtual int32_t dataReadOutcome(std::uint8_t &value) = 0;
    virtual int32_t writeOutcome(std::uint8_t value) = 0;
};

// The double that the entry points ask: each double's library defines it.
LibraryDouble &activeLibraryDouble();

#endif
