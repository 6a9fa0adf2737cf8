// A scripted stand-in for the device library: each operation's outcome is set by
// the test, and every call is recorded so that tests can assert whole sequences.
#ifndef TALVOREN_FAKE_QORUTIL_H
#define TALVOREN_FAKE_QORUTIL_H

#include <qorutil.h>

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <deque>
#include <optional>
#include <set>

struct FakeQorutil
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

    // What happened.
    QStringList calls;                 // e.g. "QorOpenData(Auto Detect)", "QorPutReg(0,41)"
    QByteArray lastNameBuffer;         // all 256 bytes of the last QorOpenData name
    QByteArray written;                // bytes that reached the data register
    QByteArray received;               // bytes that left the data register
    std::set<QorHandle> openChannels;  // opened and not yet closed
    int opened = 0;
    QStringList faults;                // misuse: unknown handle, reserved pointer not null, ...

    // The one instance that the C entry points use; reset between tests.
    static FakeQorutil &instance();
    static void reset();
};

#endif
