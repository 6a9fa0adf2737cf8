// "Fetch All Waiting Bytes": a poll that empties the board within its bound.
// Built twice: over a library with the block read, and over one without it,
// where the same table must hold byte by byte.
#include "blocked_settings.h"
#include "pane_menu.h"
#include "window_fixture.h"
#include "pane/settings_writes.h"
#include "link/optional_entries.h"
#include "window/fetch_all.h"
#include "pane/terminal_pane.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace WindowFixture;

// How a poll's channel ended: the board ran dry, the poll's bound, a failed read.
enum class End { Empty, Bound, ReadFails };
Q_DECLARE_METATYPE(End)

namespace {

// The calls of one poll that reads `bytes` bytes in its channel and ends by `end`,
// through the block read (one call a block of at most `block`) or byte by byte.
QStringList pollCalls(qsizetype bytes, End end, qsizetype block)
{
    QStringList calls{QStringLiteral("QorOpenData(Board A)")};
    if (OptionalEntries::getRegs()) {
        calls << QStringLiteral("QorGetRegs(0,%1)").arg(block);
    } else {
        for (qsizetype i = 0; i < bytes; ++i)
            calls << QStringLiteral("QorGetReg(1)") << QStringLiteral("QorGetReg(0)");
        if (end == End::Empty)
            calls << QStringLiteral("QorGetReg(1)");
        else if (end == End::ReadFails)
            calls << QStringLiteral("QorGetReg(1)") << QStringLiteral("QorGetReg(0)");
    }
    return calls << QStringLiteral("QorCloseData");
}

QAction *fetchAllAction(TerminalPane *pane)
{
    return PaneMenu::shownAction(pane, QStringLiteral("fetchAllWaitingBytes"));
}

} // namespace

class TestFetchAll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { QSettings().clear(); }

    void libraryAsBuilt();
    void actionInEveryPaneAndKept();
    void choiceNotWrittenIsTold();
    void polls_data();
    void polls();
    void pollEndsAtItsTime();
    void fetchTimeIsAShareOfTheInterval_data();
    void fetchTimeIsAShareOfTheInterval();
    void readsOfOnePollCrossOnce();
};

void TestFetchAll::initTestCase()
{
    // Settings go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QSettings().clear();
    qRegisterMetaType<DataDirection>();
}

void TestFetchAll::init()
{
    scriptOneBoard();
}

void TestFetchAll::libraryAsBuilt()
{
    QCOMPARE(OptionalEntries::getRegs() != nullptr, bool(TALVOREN_OFFERS_BLOCK_READ));
}

void TestFetchAll::actionInEveryPaneAndKept()
{
    {
        Form1 form;
        QVERIFY(showStarted(form));
        // Every display mode leaves some pane to right-click; each offers the mode.
        for (TerminalPane *pane : {form.txtTerm, form.txtOut, form.txtIn}) {
            QAction *action = fetchAllAction(pane);
            QVERIFY2(action, qPrintable(pane->objectName()));
            QCOMPARE(action->text(), QStringLiteral("Fetch All Waiting Bytes"));
            QVERIFY(action->isCheckable());
            QVERIFY(!action->isChecked()); // a fresh start meets the designed receive
        }
        fetchAllAction(form.txtIn)->trigger();
        QVERIFY(fetchAllAction(form.txtOut)->isChecked());
    }
    // The next start keeps the choice, and turning it off is kept as well.
    {
        Form1 form;
        QVERIFY(showStarted(form));
        QAction *action = fetchAllAction(form.txtTerm);
        QVERIFY(action->isChecked());
        action->trigger();
    }
    Form1 form;
    QVERIFY(showStarted(form));
    QVERIFY(!fetchAllAction(form.txtTerm)->isChecked());
}

void TestFetchAll::choiceNotWrittenIsTold()
{
    BlockedSettings blocked;
    QVERIFY(blocked.isValid());
    blocked.block();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be written")));
    {
        Form1 form;
        QVERIFY(showStarted(form));
        fetchAllAction(form.txtIn)->trigger();
    }
    blocked.unblock();
    QVERIFY(SettingsWrites::failed());
}

void TestFetchAll::polls_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("check"); // "Check" pressed, not ticks
    QTest::addColumn<int>("polls");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<qsizetype>("maxBytes"); // a poll's bound
    QTest::addColumn<qsizetype>("readFailsAfter");
    QTest::addColumn<bool>("closeOk");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QString>("status");
    // How the last poll went: bytes read in its channel, and how it ended.
    QTest::addColumn<qsizetype>("lastRead");
    QTest::addColumn<End>("lastEnd");

    const qsizetype big = FetchAll::kMaxBytes;
    const QByteArray run("Hello\r\n\0\x7f\xa0\xff", 11);
    const QString earlier = exactly(kEarlierReport);

    // Off, a poll takes one byte as it always has, however many wait.
    QTest::newRow("off") << false << false << 1 << QByteArray("ABC") << big << qsizetype(-1) << true
                         << QByteArray("A") << receivedReport("41") << qsizetype(1) << End::Bound;
    QTest::newRow("nothing waiting") << true << false << 1 << QByteArray() << big << qsizetype(-1) << true
                                     << QByteArray() << earlier << qsizetype(0) << End::Empty;
    QTest::newRow("Check, nothing waiting")
        << true << true << 1 << QByteArray() << big << qsizetype(-1) << true << QByteArray()
        << exactly(QStringLiteral("Upload register is empty")) << qsizetype(0) << End::Empty;
    QTest::newRow("one byte") << true << false << 1 << QByteArray("A") << big << qsizetype(-1) << true
                              << QByteArray("A") << receivedReport("41") << qsizetype(1) << End::Empty;
    QTest::newRow("a run that ends") << true << false << 1 << run << big << qsizetype(-1) << true << run
                                     << receivedReport("ff") << run.size() << End::Empty;
    QTest::newRow("Check, a run that ends") << true << true << 1 << run << big << qsizetype(-1) << true << run
                                            << receivedReport("ff") << run.size() << End::Empty;
    // The bound leaves the rest on the board, for the next poll.
    QTest::newRow("a run beyond the bound, first poll")
        << true << false << 1 << QByteArray("0123456789") << qsizetype(4) << qsizetype(-1) << true
        << QByteArray("0123") << receivedReport("33") << qsizetype(4) << End::Bound;
    QTest::newRow("a run beyond the bound, finished by later polls")
        << true << false << 3 << QByteArray("0123456789") << qsizetype(4) << qsizetype(-1) << true
        << QByteArray("0123456789") << receivedReport("39") << qsizetype(2) << End::Empty;
    // What left the board before the failure shows; the failure is the last word.
    QTest::newRow("a transfer error in the middle")
        << true << false << 1 << QByteArray("ABCDEF") << big << qsizetype(3) << true << QByteArray("ABC")
        << exactly(QStringLiteral("Data transfer error")) << qsizetype(3) << End::ReadFails;
    QTest::newRow("a failed close") << true << false << 1 << QByteArray("ABC") << big << qsizetype(-1) << false
                                    << QByteArray("ABC") << exactly(QStringLiteral("Connection error"))
                                    << qsizetype(3) << End::Empty;
    QTest::newRow("a transfer error, then a failed close")
        << true << false << 1 << QByteArray("ABC") << big << qsizetype(1) << false << QByteArray("A")
        << exactly(QStringLiteral("Connection error")) << qsizetype(1) << End::ReadFails;
    QTest::newRow("a transfer error before any byte")
        << true << true << 1 << QByteArray("ABC") << big << qsizetype(0) << true << QByteArray()
        << exactly(QStringLiteral("Data transfer error")) << qsizetype(0) << End::ReadFails;
}

void TestFetchAll::polls()
{
    QFETCH(bool, on);
    QFETCH(bool, check);
    QFETCH(int, polls);
    QFETCH(QByteArray, offered);
    QFETCH(qsizetype, maxBytes);
    QFETCH(qsizetype, readFailsAfter);
    QFETCH(bool, closeOk);
    QFETCH(QByteArray, shown);
    QFETCH(QString, status);
    QFETCH(qsizetype, lastRead);
    QFETCH(End, lastEnd);

    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(kBoardEntry);
    QAction *action = fetchAllAction(form.txtTerm);
    action->setChecked(on);
    form.fetchAllMaxBytes_ = maxBytes;
    // Carets at the start: what arrives still goes at the end.
    for (TerminalPane *pane : {form.txtTerm, form.txtOut, form.txtIn})
        pane->moveCursor(QTextCursor::Start);
    FakeQorutil &lib = FakeQorutil::instance();
    lib.toReceive.assign(offered.cbegin(), offered.cend());
    lib.readFailsAfter = readFailsAfter;
    lib.closeSucceeds = closeOk;
    form.lblStatus->setText(kEarlierReport);
    lib.opened = 0;
    QSignalSpy crossed(&form, &Form1::bytesCrossed);

    for (int i = 0; i < polls; ++i) {
        lib.calls.clear();
        if (check)
            form.btnPoll->click();
        else
            form.tmrPoll_Tick();
    }

    // Every byte that left the board shows in both panes, in order, and no other.
    QCOMPARE(lib.received, shown);
    QCOMPARE(form.txtTerm->text(), kStartTerm + QString::fromLatin1(shown));
    QCOMPARE(form.txtIn->text(), kStartIn + QString::fromLatin1(shown));
    QCOMPARE(form.txtOut->text(), kStartOut);
    for (qsizetype i = kStartTerm.size(); i < form.txtTerm->characterCount(); ++i)
        QCOMPARE(form.txtTerm->directionAt(i), PaneDirection::Received);
    QCOMPARE(lib.toReceive.size(), std::size_t(offered.size() - shown.size()));
    // Each byte is recorded once, as it crossed.
    QCOMPARE(crossedBytes(crossed, DataDirection::Received), shown);
    QVERIFY2(matches(status, form.lblStatus->text()), qPrintable(form.lblStatus->text()));
    // One channel a poll, closed before the poll ends.
    QCOMPARE(lib.opened, polls);
    QVERIFY(lib.openChannels.empty());
    const QStringList designed{"QorOpenData(Board A)", "QorGetReg(1)", "QorGetReg(0)", "QorCloseData"};
    QCOMPARE(lib.calls, on ? pollCalls(lastRead, lastEnd, std::min<qsizetype>(maxBytes, 4096)) : designed);
    QCOMPARE(lib.faults, QStringList());
}

void TestFetchAll::fetchTimeIsAShareOfTheInterval_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("fetchUs");
    // 40 % of the interval, and never more than 4 ms, however long the interval.
    QTest::newRow("1 ms") << 1 << 400;
    QTest::newRow("5 ms") << 5 << 2000;
    QTest::newRow("10 ms, as at start") << 10 << 4000;
    QTest::newRow("1 s") << 1000 << 4000;
    QTest::newRow("the longest interval") << 10000 << 4000;
    QTest::newRow("0 ms counts as 1") << 0 << 400;
}

void TestFetchAll::fetchTimeIsAShareOfTheInterval()
{
    QFETCH(int, intervalMs);
    QFETCH(int, fetchUs);
    QCOMPARE(FetchAll::fetchTime(intervalMs).count(), fetchUs);
}

void TestFetchAll::pollEndsAtItsTime()
{
    // A board that keeps more waiting than one read takes, and a poll whose time
    // is up at its first read: the rest stays on the board for the next poll.
    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(kBoardEntry);
    FakeQorutil &lib = FakeQorutil::instance();
    const QByteArray offered(5000, 'x');
    lib.toReceive.assign(offered.cbegin(), offered.cend());

    QByteArray received;
    form.ComGetRegs(received, false, FetchAll::kMaxBytes, Form1::Deadline::clock::now());

    const qsizetype oneRead = OptionalEntries::getRegs() ? 4096 : 1;
    QCOMPARE(received, offered.left(oneRead));
    QCOMPARE(lib.toReceive.size(), std::size_t(offered.size() - oneRead));
    QVERIFY2(matches(receivedReport("78"), form.lblStatus->text()), qPrintable(form.lblStatus->text()));
    QVERIFY(lib.openChannels.empty());
    QCOMPARE(lib.faults, QStringList());
}

void TestFetchAll::readsOfOnePollCrossOnce()
{
    // More than one block read takes, in a poll whose time is not up, after
    // bytes the caller had already: each byte crosses once, in order, whichever
    // read brought it.
    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(kBoardEntry);
    FakeQorutil &lib = FakeQorutil::instance();
    QByteArray offered(10000, '\0');
    for (qsizetype i = 0; i < offered.size(); ++i)
        offered[i] = char(i % 251);
    lib.toReceive.assign(offered.cbegin(), offered.cend());
    QSignalSpy crossed(&form, &Form1::bytesCrossed);

    QByteArray received("before");
    form.ComGetRegs(received, false, FetchAll::kMaxBytes, Form1::Deadline::clock::now() + std::chrono::hours(1));

    QCOMPARE(received, "before" + offered);
    if (OptionalEntries::getRegs())
        QVERIFY2(lib.calls.count(QStringLiteral("QorGetRegs(0,4096)")) > 1, qPrintable(lib.calls.join(' ')));
    QCOMPARE(crossedBytes(crossed, DataDirection::Received), offered);
    // Told a block a read, not a byte at a time.
    if (OptionalEntries::getRegs())
        QVERIFY(crossed.size() < offered.size() / 1000);
    QVERIFY(lib.openChannels.empty());
    QCOMPARE(lib.faults, QStringList());
}

QTEST_MAIN(TestFetchAll)
#include "test_fetch_all.moc"
