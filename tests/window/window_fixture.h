// What the window's suites share: a scripted board, a window started the way a
// user finds it, and the status-line patterns.
#ifndef TALVOREN_WINDOW_FIXTURE_H
#define TALVOREN_WINDOW_FIXTURE_H

#include "fake_qorutil.h"
#include "status_patterns.h"
#include "window/display_mode.h"
#include "window/form1.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QString>
#include <QTest>

namespace WindowFixture {

inline const QString kNotConnected = QStringLiteral("< Not Connected >");
inline const QString kAuto = QStringLiteral("Auto Detect");
inline const QString kBoard = QStringLiteral("Board A");
// Entries of the selector once the one scripted board is listed.
constexpr int kNotConnectedEntry = 0;
constexpr int kAutoEntry = 1;
constexpr int kBoardEntry = 2;
// A status text that no handler writes, to see whether one wrote at all.
inline const QString kEarlierReport = QStringLiteral("earlier report");

inline const QString kStartTerm = QStringLiteral(" > ");
inline const QString kStartOut = QStringLiteral("TX > ");
inline const QString kStartIn = QStringLiteral("RX > ");

// The library starts and lists one board, its default, so that start-up leaves
// that board selected.
inline void scriptOneBoard()
{
    FakeQorutil::reset();
    FakeQorutil &lib = FakeQorutil::instance();
    lib.devCount = 1;
    lib.names = {QByteArray("Board A")};
    lib.defaultDev = 1;
}

// Shows the window and waits until it is active, then forgets the library calls
// that start-up and the first polls made.
inline bool showStarted(Form1 &form)
{
    form.show();
    if (!QTest::qWaitForWindowActive(&form))
        return false;
    FakeQorutil &lib = FakeQorutil::instance();
    lib.calls.clear();
    lib.written.clear();
    lib.received.clear();
    return true;
}

// Picks a display mode in the window's selector, as the user does.
inline void showMode(Form1 &form, DisplayMode mode)
{
    form.findChild<QComboBox *>(QStringLiteral("cboDisplay"))->setCurrentIndex(int(mode));
}

// The bytes of one direction that a spy on Form1::bytesCrossed saw, in order.
inline QByteArray crossedBytes(const QSignalSpy &spy, DataDirection direction)
{
    QByteArray bytes;
    for (const QList<QVariant> &block : spy) {
        if (block[0].value<DataDirection>() == direction)
            bytes += block[1].toByteArray();
    }
    return bytes;
}

using namespace StatusPattern;

} // namespace WindowFixture

Q_DECLARE_METATYPE(DisplayMode)

#endif
