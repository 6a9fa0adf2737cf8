// A scripted stand-in for the device library: each operation's outcome is set by
// the test, and every call is recorded so that tests can assert whole sequences.
#ifndef TALVOREN_FAKE_QORUTIL_H
#define TALVOREN_FAKE_QORUTIL_H

#include "library_double.h"

#include <QByteArray>
#include <QList>
#include <deque>
#include <optional>

struct FakeQorutil : LibraryDouble
{
    // Device table.
    int32_t initResult = 1;
    int32_t devCount = 0;
    QList<std::optional<QByteArray>> names; // nullopt: that name cannot be read
    int32_t defaultDev = 0;

    // Data channel. A status of nullopt is computed: upload-empty while `toReceive` is empty.
    bool openSucceeds = true;
    bool openGivesNoHandle = false;
    bool statusReadSucceeds = true;
    std::optional<std::uint8_t> status;
    bool dataReadSucceeds = true;
    bool writeSucceeds = true;
    bool closeSucceeds = true;
    std::deque<std::uint8_t> toReceive;
    // A board that changes partway: once this many bytes have been written (-1:
    // never), its download register reads full, its writes fail, or its closes fail.
    qsizetype fullAfter = -1;
    qsizetype writeFailsAfter = -1;
    qsizetype closeFailsAfter = -1;
    // Once this many bytes have been received (-1: never), data reads fail.
    qsizetype readFailsAfter = -1;

    // The one instance that the C entry points use; reset between tests.
    static FakeQorutil &instance();
    static void reset();

private:
    int32_t initOutcome() override;
    int32_t countOutcome() override;
    int32_t nameOutcome(int32_t index, char *szName) override;
    int32_t defaultOutcome() override;
    Open openOutcome() override;
    int32_t closeOutcome() override;
    int32_t statusReadOutcome(std::uint8_t &value) override;
    int32_t dataReadOutcome(std::uint8_t &value) override;
    int32_t writeOutcome(std::uint8_t value) override;
};

#endif
