// Fetching what the board offers, on a tick or with "Check", and the poll
// interval that the spin box sets.
#include "widget_probes.h"
#include "window_fixture.h"
#include "window/frame_pacer.h"
#include "window/interval_box.h"
#include "pane/terminal_pane.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

using namespace WindowFixture;

// Each test shows a new Form1, scripts the fake library's queue of waiting bytes, drives one poll
// through tmrPoll_Tick or a click on btnPoll, and checks the fake's record of calls and bytes
// against the panes and the status line.
class TestReceivePolling : public QObject
{
    Q_OBJECT

private slots:
    void init() { scriptOneBoard(); }

    void fetchesOneByte_data();
    void fetchesOneByte();
    void nothingFetched_data();
    void nothingFetched();
    void typedInterval_data();
    void typedInterval();
    void zeroStopsAndSteppingRestarts();
    void burstReachesTheScreen_data();
    void burstReachesTheScreen();
};

void TestReceivePolling::fetchesOneByte_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("check"); // "Check" pressed, not a tick
    QTest::addColumn<bool>("closeOk");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("status");

    // Three bytes wait in every such row but a poll takes one, leaving two on the board.
    QTest::newRow("Auto Detect, three waiting") << kAutoEntry << 2 << false << true << QByteArray("ABC")
                                                << QStringLiteral("A") << receivedReport("41");
    QTest::newRow("board, three waiting") << kBoardEntry << 2 << false << true << QByteArray("ABC")
                                          << QStringLiteral("A") << receivedReport("41");
    QTest::newRow("Check, three waiting") << kBoardEntry << 2 << true << true << QByteArray("ABC")
                                          << QStringLiteral("A") << receivedReport("41");
    // One character per byte: no line break is made of a carriage return.
    QTest::newRow("0x0D") << kBoardEntry << 2 << false << true << QByteArray("\r")
                          << QStringLiteral("\r") << receivedReport("d");
    // Only the first byte, 0xE9, is read and shows as é; 0xA9 stays waiting.
    QTest::newRow("0xE9 is Latin-1") << kBoardEntry << 2 << false << true << QByteArray("\xe9\xa9")
                                     << QStringLiteral("\u00e9") << receivedReport("e9");
    QTest::newRow("0xA0 stays a no-break space") << kBoardEntry << 2 << false << true << QByteArray("\xa0")
                                                 << QStringLiteral("\u00a0") << receivedReport("a0");
    // Built with a size, since a string literal would give an empty array; reports carry hex
    // without padding, as "0" here and "d" above.
    QTest::newRow("0x00") << kBoardEntry << 2 << false << true << QByteArray(1, '\0')
                          << QString(QChar(0)) << receivedReport("0");
    QTest::newRow("0xFF") << kBoardEntry << 2 << false << true << QByteArray("\xff")
                          << QStringLiteral("\u00ff") << receivedReport("ff");
    // Hidden panes are kept up to date too.
    QTest::newRow("TX only") << kBoardEntry << 0 << false << true << QByteArray("A")
                             << QStringLiteral("A") << receivedReport("41");
    QTest::newRow("RX only") << kBoardEntry << 1 << false << true << QByteArray("A")
                             << QStringLiteral("A") << receivedReport("41");
    QTest::newRow("TX & RX in one") << kBoardEntry << 3 << false << true << QByteArray("A")
                                    << QStringLiteral("A") << receivedReport("41");
    // The byte has left the board: it shows even though the channel did not close.
    QTest::newRow("close fails after the read") << kBoardEntry << 2 << false << false << QByteArray("A")
                                                << QStringLiteral("A") << exactly(QStringLiteral("Connection error"));
}

void TestReceivePolling::fetchesOneByte()
{
    QFETCH(int, entry);
    QFETCH(int, mode);
    QFETCH(bool, check);
    QFETCH(bool, closeOk);
    QFETCH(QByteArray, offered);
    QFETCH(QString, shown);
    QFETCH(QString, status);

    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(entry);
    form.cboDisplay->setCurrentIndex(mode);
    // Carets at the start: what arrives still goes at the end.
    for (TerminalPane *pane : {form.txtTerm, form.txtOut, form.txtIn})
        pane->moveCursor(QTextCursor::Start);
    // The fake is one shared instance, so each test sets what it needs from it.
    FakeQorutil &lib = FakeQorutil::instance();
    lib.closeSucceeds = closeOk;
    lib.toReceive.assign(offered.cbegin(), offered.cend());
    lib.calls.clear();

    if (check)
        form.btnPoll->click();
    else
        form.tmrPoll_Tick();

    // Exactly one byte leaves the board, whatever the count waiting.
    QCOMPARE(lib.received, offered.left(1));
    QCOMPARE(lib.toReceive.size(), static_cast<std::size_t>(offered.size() - 1));
    // The byte is appended after the start text although every caret was moved to the start.
    QCOMPARE(form.txtTerm->text(), kStartTerm + shown);
    QCOMPARE(form.txtIn->text(), kStartIn + shown);
    QCOMPARE(form.txtOut->text(), kStartOut);
    QVERIFY2(matches(status, form.lblStatus->text()), qPrintable(form.lblStatus->text()));
    // No channel stays open, even in the row where the close fails.
    QVERIFY(lib.openChannels.empty());
    QCOMPARE(lib.faults, QStringList());
}

void TestReceivePolling::nothingFetched_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("check");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("calls");

    // With nothing waiting, a poll opens, makes one QorGetReg(1) call and closes, with no
    // QorGetReg(0).
    const QStringList emptyRead{"QorOpenData(Board A)", "QorGetReg(1)", "QorCloseData"};
    // A byte waits, so that a poll that should not reach the board is seen to.
    QTest::newRow("tick, not connected") << kNotConnectedEntry << false << QByteArray("A")
                                         << kEarlierReport << QStringList();
    QTest::newRow("Check, not connected") << kNotConnectedEntry << true << QByteArray("A")
                                          << QStringLiteral("Not connected.") << QStringList();
    QTest::newRow("tick, nothing waiting") << kBoardEntry << false << QByteArray()
                                           << kEarlierReport << emptyRead;
    QTest::newRow("Check, nothing waiting") << kBoardEntry << true << QByteArray()
                                            << QStringLiteral("Upload register is empty") << emptyRead;
}

void TestReceivePolling::nothingFetched()
{
    QFETCH(int, entry);
    QFETCH(bool, check);
    QFETCH(QByteArray, offered);
    QFETCH(QString, status);
    QFETCH(QStringList, calls);

    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(entry);
    FakeQorutil &lib = FakeQorutil::instance();
    lib.toReceive.assign(offered.cbegin(), offered.cend());
    lib.calls.clear();
    // The status is preset so that a tick which writes nothing is seen to leave it unchanged.
    form.lblStatus->setText(kEarlierReport);

    if (check)
        form.btnPoll->click();
    else
        form.tmrPoll_Tick();

    QCOMPARE(form.lblStatus->text(), status);
    QCOMPARE(lib.calls, calls);
    QCOMPARE(lib.received, QByteArray());
    QCOMPARE(form.txtTerm->text(), kStartTerm);
    QCOMPARE(form.txtOut->text(), kStartOut);
    QCOMPARE(form.txtIn->text(), kStartIn);
}

void TestReceivePolling::typedInterval_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("polling");
    QTest::addColumn<int>("interval");

    QTest::newRow("250") << "250" << 250 << true << 250;
    QTest::newRow("largest") << "10000" << 10000 << true << 10000;
    // Values past 10000, even ones that overflow an int, are clamped to 10000 and keep polling at
    // that interval.
    QTest::newRow("above the range") << "20000" << 10000 << true << 10000;
    QTest::newRow("more digits than an integer holds") << "99999999999999999999" << 10000 << true << 10000;
    // Stopped polls keep the interval they had.
    QTest::newRow("0") << "0" << 0 << false << 10;
    QTest::newRow("below the range") << "-5" << 0 << false << 10;
}

void TestReceivePolling::typedInterval()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(bool, polling);
    QFETCH(int, interval);

    Form1 form;
    QVERIFY(showStarted(form));
    QVERIFY(form.numPoll->findChild<QLineEdit *>());
    form.numPoll->setFocus();
    // Selecting first makes the typed text replace the box's value rather than add to it.
    form.numPoll->selectAll();
    QTest::keyClicks(form.numPoll, typed);
    // Return commits the typed text, which sets the value and the timer.
    QTest::keyClick(form.numPoll, Qt::Key_Return);

    QCOMPARE(form.numPoll->value(), value);
    QCOMPARE(form.numPoll->text(), QString::number(value));
    QCOMPARE(form.tmrPoll->isActive(), polling);
    QCOMPARE(form.tmrPoll->interval(), interval);
}

void TestReceivePolling::zeroStopsAndSteppingRestarts()
{
    Form1 form;
    QVERIFY(showStarted(form));
    form.numPoll->setValue(250);
    QVERIFY(form.tmrPoll->isActive());
    QCOMPARE(form.tmrPoll->interval(), 250);

    // Stopping leaves the timer's interval at 250, the last one it ran with.
    form.numPoll->setValue(0);
    QVERIFY(!form.tmrPoll->isActive());
    QCOMPARE(form.tmrPoll->interval(), 250);

    // One step up from 0 gives 10, and polling restarts at that interval.
    form.numPoll->stepUp();
    QCOMPARE(form.numPoll->value(), 10);
    QVERIFY(form.tmrPoll->isActive());
    QCOMPARE(form.tmrPoll->interval(), 10);
}

void TestReceivePolling::burstReachesTheScreen_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("one byte") << 1;
    QTest::newRow("a few bytes") << 5;
    // Enough rows that the receive pane must scroll to follow them.
    QTest::newRow("more than the pane shows") << 3000;
}

void TestReceivePolling::burstReachesTheScreen()
{
    QFETCH(int, bytes);
    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(kBoardEntry);
    QByteArray offered;
    for (int i = 0; i < bytes; ++i)
        offered += char(0x20 + i % 95);
    FakeQorutil &lib = FakeQorutil::instance();
    lib.toReceive.assign(offered.cbegin(), offered.cend());
    PaintedTexts status(form.lblStatus);
    EventCounter panePaints(QEvent::Paint);
    form.txtIn->viewport()->installEventFilter(&panePaints);

    // Ticks as fast as the event loop runs them; the window draws when a frame is due.
    for (int i = 0; i < bytes - 1; ++i) {
        form.tmrPoll_Tick();
        QCoreApplication::processEvents();
    }
    // Counted just before the last tick, so only a paint after it can pass the check below.
    const int panePaintsBefore = panePaints.count;
    form.tmrPoll_Tick();

    // The text is the last report at once; the screen shows it once its frame comes.
    const QString last = QString::number(uchar(offered.back()), 16);
    QVERIFY2(matches(receivedReport(last), form.lblStatus->text()), qPrintable(form.lblStatus->text()));
    // The label must be painted with its final text, not only hold it.
    QVERIFY(frameCame([&] { return !status.texts.isEmpty() && status.texts.last() == form.lblStatus->text(); }));
    QVERIFY(frameCame([&] { return panePaints.count > panePaintsBefore; }));
    QVERIFY(frameCame([&form] { return !form.framePacer->isFramePending(); }));

    // Every byte shows, and the receive pane still follows the end.
    QCOMPARE(form.txtIn->text(), kStartIn + QString::fromLatin1(offered));
    QCOMPARE(form.txtTerm->text(), kStartTerm + QString::fromLatin1(offered));
    const QScrollBar *bar = form.txtIn->verticalScrollBar();
    // The receive pane is scrolled to its end.
    QCOMPARE(bar->value(), bar->maximum());
    // With 3000 bytes the pane really scrolls, so value equal to maximum is not just 0 equal to 0.
    if (bytes > 1000)
        QVERIFY(bar->maximum() > 0);
}

QTEST_MAIN(TestReceivePolling)
#include "test_receive_polling.moc"
