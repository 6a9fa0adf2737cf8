// The session tools in the started window over the scripted library, end to
// end: what the window itself does about a send (a change of connection,
// Refresh, closing, keys typed meanwhile), the status line beside the tools'
// marks and texts, and the library calls a send makes. Built over a library
// with the block write and over one without: a send's bytes, panes, records
// and status texts are the same both ways.
#include "test_bytes.h"
#include "key_strokes.h"
#include "window_fixture.h"
#include "../session/session_fixture.h"
#include "session/byte_sender.h"
#include "session/send_progress.h"
#include "session/session_recorder.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace SessionFixture;
using namespace WindowFixture;
using SessionDialogs::FileAnswer;
using SessionDialogs::FileQuestion;

using namespace TestBytes;

namespace {

// How the board behaves during a send.
enum class Board { Takes, FullThenDrains, StaysFull, WriteFails, CloseFails };
// What the window does while a send waits on a full board.
enum class Interruption { ConnectionChange, Refresh, WindowClose };

} // namespace

Q_DECLARE_METATYPE(Board)
Q_DECLARE_METATYPE(Interruption)

class TestSessionInWindow : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString file(const QString &name) const { return dir_.filePath(name); }

    template<typename T>
    static T *part(Form1 &form, const char *name)
    {
        return form.findChild<T *>(QLatin1String(name));
    }
    static TerminalPane *pane(Form1 &form, const char *name) { return part<TerminalPane>(form, name); }
    static SessionTools *tools(Form1 &form) { return part<SessionTools>(form, "sessionTools"); }
    static QString status(Form1 &form) { return part<QLabel>(form, "lblStatus")->text(); }

    // The file dialog answers at once, as if the user picked `path` and filter `filter`.
    static void answerWith(Form1 &form, const QString &path, int filter = 0)
    {
        tools(form)->askForFile_ = [path, filter](QWidget *, const FileQuestion &, const FileAnswer &answer) {
            answer(path, filter);
        };
    }

    // Bytes the board offers, each fetched with "Check".
    static void receive(Form1 &form, const QByteArray &bytes)
    {
        for (const char b : bytes) {
            FakeQorutil::instance().toReceive.push_back(static_cast<std::uint8_t>(b));
            part<QPushButton>(form, "btnPoll")->click();
        }
    }

    static void type(TerminalPane *pane, const QByteArray &bytes)
    {
        for (const char b : bytes) {
            const QChar c(char16_t(static_cast<unsigned char>(b)));
            deliver(pane, key(Qt::Key_unknown, QString(c)));
        }
    }

    // The window as the user finds it, with the library's record since then only.
    static bool started(Form1 &form)
    {
        if (!showStarted(form))
            return false;
        FakeQorutil::instance().opened = 0;
        return true;
    }

    static bool sendDone(Form1 &form)
    {
        return QTest::qWaitFor([&form] { return !tools(form)->isSending(); }, 30000);
    }

    // Every channel opened was closed once, and nothing misused the library.
    static void checkChannels()
    {
        const FakeQorutil &lib = FakeQorutil::instance();
        QVERIFY2(lib.faults.isEmpty(), qPrintable(lib.faults.join(QLatin1Char('\n'))));
        QVERIFY(lib.openChannels.empty());
        QCOMPARE(lib.calls.count(QStringLiteral("QorCloseData")), lib.opened);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
        QCoreApplication::setApplicationName(QStringLiteral("test_session_in_window"));
    }
    void init()
    {
        QSettings().clear();
        scriptOneBoard();
    }

    void markBesideTheStatusLine();
    void sendMeetsTheBoard_data();
    void sendMeetsTheBoard();
    void sendInterrupted_data();
    void sendInterrupted();
    void typingDuringASendIsRefused();
    void recordedDespiteAFailedClose_data();
    void recordedDespiteAFailedClose();
    void terminalGoesOnWhenTheRecordingFails();
};

void TestSessionInWindow::markBesideTheStatusLine()
{
    Form1 form;
    QVERIFY(started(form));
    auto *lblStatus = part<QLabel>(form, "lblStatus");
    auto *lblRecording = part<QLabel>(form, "lblRecording");
    // A report that no session tool writes.
    part<QPushButton>(form, "btnPoll")->click();
    const QString earlier = lblStatus->text();
    QCOMPARE(earlier, QStringLiteral("Upload register is empty"));

    // REC shows beside an unchanged status line.
    answerWith(form, file(QStringLiteral("menu.rec")));
    QVERIFY(trigger(pane(form, "txtOut"), "actionRecord"));
    QVERIFY(lblRecording->isVisible());
    QCOMPARE(lblStatus->text(), earlier);
    // The mark takes room of its own: the status line gives way instead of running under it.
    const auto rightOfStatus = [&form, lblStatus] { return lblStatus->mapTo(&form, QPoint(lblStatus->width(), 0)).x(); };
    QTRY_VERIFY(rightOfStatus() <= lblRecording->mapTo(&form, QPoint(0, 0)).x());
    QVERIFY(trigger(pane(form, "txtOut"), "actionStopRecording"));
    QVERIFY(!lblRecording->isVisible());
    QCOMPARE(lblStatus->text(), earlier);
}

void TestSessionInWindow::sendMeetsTheBoard_data()
{
    QTest::addColumn<Board>("board");
    QTest::addColumn<int>("sent");      // bytes that go, of 600
    QTest::addColumn<QString>("message"); // a part of the one box at the end; empty: no box
    QTest::addColumn<QString>("lastStatus"); // the status line at the end; empty: the last byte's report
    QTest::newRow("takes every byte") << Board::Takes << 600 << QString() << QString();
    QTest::newRow("full, then drains") << Board::FullThenDrains << 600 << QString() << QString();
    QTest::newRow("stays full") << Board::StaysFull << 250
                                << "took no byte for 0 s (Download register is full).\n250 of 600 bytes"
                                << "Download register is full";
    QTest::newRow("transfer error") << Board::WriteFails << 250 << "stopped: Data transfer error.\n250 of 600 bytes"
                                    << "Data transfer error";
    // The close after a block fails once the board has the whole block.
    const int closedAfter = TALVOREN_OFFERS_BLOCK_WRITE ? 600 : 250;
    QTest::newRow("failed close") << Board::CloseFails << closedAfter
                                  << QStringLiteral("stopped: Connection error.\n%1 of 600 bytes").arg(closedAfter)
                                  << "Connection error";
}

void TestSessionInWindow::sendMeetsTheBoard()
{
    QFETCH(Board, board);
    QFETCH(int, sent);
    QFETCH(QString, message);
    QFETCH(QString, lastStatus);
    Form1 form;
    QVERIFY(started(form));
    FakeQorutil &lib = FakeQorutil::instance();
    const QByteArray bytes = everyByte(3).left(600);
    const QString path = file(QStringLiteral("send.bin"));
    QVERIFY(writeFile(path, bytes));
    answerWith(form, path);
    switch (board) {
    case Board::Takes:
        break;
    case Board::FullThenDrains:
    case Board::StaysFull:
        lib.fullAfter = 250;
        break;
    case Board::WriteFails:
        lib.writeFailsAfter = 250;
        break;
    case Board::CloseFails:
        lib.closeFailsAfter = 250;
        break;
    }
    tools(form)->findChild<ByteSender *>(QStringLiteral("sender"))->setGiveUpAfter(std::chrono::milliseconds(300));
    QSignalSpy crossed(&form, &Form1::bytesCrossed);
    QVERIFY(trigger(pane(form, "txtOut"), "actionSendFile"));
    if (board == Board::FullThenDrains) {
        QTRY_COMPARE(lib.written.size(), 250);
        // The send waits, trying again, and the window keeps polling meanwhile.
        lib.toReceive = {'r'};
        QTRY_COMPARE(lib.received, QByteArray("r"));
        QVERIFY(tools(form)->isSending());
        lib.fullAfter = -1;
    }
    QVERIFY(sendDone(form));

    const QByteArray went = bytes.left(sent);
    QCOMPARE(lib.written, went); // nothing twice, nothing skipped
    QCOMPARE(crossedBytes(crossed, DataDirection::Sent), went);
    const QStringList calls = lib.calls;
    const qsizetype blockWrites = calls.filter(QRegularExpression(QStringLiteral("^QorPutRegs\\("))).size();
    const qsizetype byteWrites = calls.filter(QRegularExpression(QStringLiteral("^QorPutReg\\("))).size();
    if (TALVOREN_OFFERS_BLOCK_WRITE) {
        QCOMPARE(byteWrites, 0);
        QVERIFY(blockWrites > 0);
        if (board == Board::Takes) {
            // One exchange for the lot, in a channel of its own, told as one crossing.
            const qsizetype at = calls.indexOf(QStringLiteral("QorPutRegs(0,600)"));
            QVERIFY2(at > 0 && at + 1 < calls.size(), qPrintable(calls.join(QLatin1Char(' '))));
            QCOMPARE(calls.mid(at - 1, 3), (QStringList{"QorOpenData(Board A)", "QorPutRegs(0,600)", "QorCloseData"}));
            QCOMPARE(blockWrites, 1);
            QCOMPARE(crossed.size(), 1);
        }
    } else {
        QCOMPARE(blockWrites, 0);
        QVERIFY(byteWrites >= sent);
    }
    const QString received = board == Board::FullThenDrains ? QStringLiteral("r") : QString();
    // The byte received while the send waited stands between the bytes before and after.
    const QString expectedTerm = kStartTerm + QString::fromLatin1(went.left(250)) + received + QString::fromLatin1(went.mid(250));
    QCOMPARE(pane(form, "txtTerm")->text(), expectedTerm);
    QCOMPARE(pane(form, "txtOut")->text(), kStartOut + QString::fromLatin1(went));
    QCOMPARE(pane(form, "txtIn")->text(), kStartIn + received);
    checkChannels();
    auto *progress = form.findChild<SendProgress *>(QStringLiteral("sendProgress"));
    QVERIFY(!progress || !progress->isVisible());
    // Each byte told on the status line as a typed one is: the last report stays.
    const QString lastReport = lastStatus.isEmpty()
        ? sentReport(QString::number(static_cast<unsigned char>(went.back()), 16))
        : exactly(lastStatus);
    QVERIFY2(matches(lastReport, status(form)), qPrintable(status(form)));
    checkMessage(form, message);
}

void TestSessionInWindow::sendInterrupted_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<QString>("message");
    QTest::newRow("connection changed") << Interruption::ConnectionChange << "The connection changed.\n5 of 40 bytes";
    QTest::newRow("Refresh") << Interruption::Refresh << "were listed again.\n5 of 40 bytes";
    QTest::newRow("window closed") << Interruption::WindowClose << QString();
}

void TestSessionInWindow::sendInterrupted()
{
    QFETCH(Interruption, interruption);
    QFETCH(QString, message);
    Form1 form;
    QVERIFY(started(form));
    FakeQorutil &lib = FakeQorutil::instance();
    lib.fullAfter = 5;
    QGuiApplication::clipboard()->setText(QString::fromLatin1(everyByte(1).left(40)));
    QVERIFY(trigger(pane(form, "txtTerm"), "actionSendClipboard"));
    QTRY_COMPARE(lib.written.size(), 5);
    auto *progress = form.findChild<SendProgress *>(QStringLiteral("sendProgress"));
    QVERIFY(progress && progress->isVisible());

    switch (interruption) {
    case Interruption::ConnectionChange:
        part<QComboBox>(form, "cboConnection")->setCurrentIndex(kAutoEntry);
        break;
    case Interruption::Refresh:
        part<QPushButton>(form, "btnRefresh")->click();
        break;
    case Interruption::WindowClose:
        form.close();
        break;
    }
    QVERIFY(!tools(form)->isSending());
    // The board drains; nothing more goes, to this board or another.
    lib.fullAfter = -1;
    QTest::qWait(50);
    QCOMPARE(lib.written, everyByte(1).left(5));
    QCOMPARE(pane(form, "txtOut")->text(), kStartOut + QString::fromLatin1(everyByte(1).left(5)));
    checkChannels();
    if (interruption == Interruption::WindowClose)
        QCOMPARE(lib.calls.last(), QStringLiteral("QorTerm"));
    checkMessage(form, message);
}

void TestSessionInWindow::typingDuringASendIsRefused()
{
    Form1 form;
    QVERIFY(started(form));
    FakeQorutil &lib = FakeQorutil::instance();
    lib.fullAfter = 2;
    QGuiApplication::clipboard()->setText(QStringLiteral("abcd"));
    QVERIFY(trigger(pane(form, "txtOut"), "actionSendClipboard"));
    QTRY_COMPARE(lib.written, QByteArray("ab"));

    TerminalPane *txtTerm = pane(form, "txtTerm");
    TerminalPane *txtOut = pane(form, "txtOut");
    for (TerminalPane *typedInto : {txtTerm, txtOut, pane(form, "txtIn")}) {
        const QString term = txtTerm->text(), out = txtOut->text();
        deliver(typedInto, letter('x'));
        deliver(typedInto, key(Qt::Key_Backspace, QStringLiteral("\b")));
        QCOMPARE(status(form), QStringLiteral("Not sent: a file or the clipboard is being sent"));
        QCOMPARE(txtTerm->text(), term);
        QCOMPARE(txtOut->text(), out);
    }
    lib.fullAfter = -1;
    QVERIFY(sendDone(form));
    QCOMPARE(lib.written, QByteArray("abcd"));
    // Typing goes again once the send is over, a key one exchange as ever.
    lib.calls.clear();
    deliver(txtOut, letter('x'));
    QCOMPARE(lib.written, QByteArray("abcdx"));
    QCOMPARE(lib.calls, (QStringList{"QorOpenData(Board A)", "QorGetReg(1)", "QorPutReg(0,78)", "QorCloseData"}));
}

void TestSessionInWindow::recordedDespiteAFailedClose_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("timeline");
    QTest::newRow("received bytes, raw") << 0 << false;
    QTest::newRow("timeline") << 1 << true;
}

void TestSessionInWindow::recordedDespiteAFailedClose()
{
    QFETCH(int, filter);
    QFETCH(bool, timeline);
    Form1 form;
    QVERIFY(started(form));
    const QString path = file(QStringLiteral("record-%1").arg(filter));
    answerWith(form, path, filter);
    QVERIFY(trigger(pane(form, "txtIn"), "actionRecord"));

    // A byte that crossed is recorded even when its channel then fails to close.
    FakeQorutil &lib = FakeQorutil::instance();
    receive(form, QByteArray("a"));
    lib.closeSucceeds = false;
    receive(form, QByteArray("\x0d", 1));
    QCOMPARE(status(form), QStringLiteral("Connection error"));
    type(pane(form, "txtOut"), QByteArray("\xa0", 1));
    QCOMPARE(status(form), QStringLiteral("Connection error"));
    lib.closeSucceeds = true;
    receive(form, QByteArray("z"));
    QCOMPARE(pane(form, "txtTerm")->text(), kStartTerm + QString::fromLatin1("a\x0d\xa0z"));
    QVERIFY(trigger(pane(form, "txtIn"), "actionStopRecording"));

    const QByteArray recorded = readFile(path);
    if (!timeline) {
        QCOMPARE(recorded, QByteArray("a\x0dz"));
        return;
    }
    const QStringList expected{"RX 61 a", "RX 0d \u240d", "TX a0 \u00a0", "RX 7a z"};
    const QStringList got = QString::fromUtf8(recorded).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(got.size(), expected.size());
    const QRegularExpression time(QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d\\.\\d{4} "));
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY2(time.match(got[i]).hasMatch(), qPrintable(got[i]));
        QCOMPARE(got[i].mid(14), expected[i]);
    }
}

void TestSessionInWindow::terminalGoesOnWhenTheRecordingFails()
{
    Form1 form;
    QVERIFY(started(form));
    const QString path = QStringLiteral("/dev/full");
    answerWith(form, path);
    QVERIFY(trigger(pane(form, "txtTerm"), "actionRecord"));
    auto *recorder = tools(form)->findChild<SessionRecorder *>(QStringLiteral("recorder"));
    QVERIFY(recorder->isRecording());
    receive(form, QByteArray("ab"));
    QTRY_VERIFY(!recorder->isRecording());
    const QStringList messages = takeMessages(form);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(path), qPrintable(messages[0]));
    QVERIFY(!part<QLabel>(form, "lblRecording")->isVisible());

    // The terminal goes on, and its status line with it.
    type(pane(form, "txtOut"), QByteArray("c"));
    QVERIFY(matches(sentReport("63"), status(form)));
    receive(form, QByteArray("d"));
    QCOMPARE(pane(form, "txtTerm")->text(), kStartTerm + "abcd");
    QVERIFY(matches(receivedReport("64"), status(form)));
    QCOMPARE(FakeQorutil::instance().written, QByteArray("c"));
}

QTEST_MAIN(TestSessionInWindow)
#include "test_session_in_window.moc"
