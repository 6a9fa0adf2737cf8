// The panes' session actions on a started window over the scripted board:
// Save As, recording the session, sending a file or the clipboard.
#include "key_strokes.h"
#include "window_fixture.h"
#include "session/session_recorder.h"
#include "session/session_tools.h"
#include "window/interval_box.h"
#include "session/send_progress.h"
#include "pane/hex_dump.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace WindowFixture;
using SessionDialogs::FileAnswer;
using SessionDialogs::FileQuestion;

namespace {

// The awkward bytes: zero, carriage return, no-break space, the last byte.
const QByteArray kAwkward("\x00\x0d\xa0\xff", 4);

// Each byte value once, some twice, in an order that shows a skip or a repeat.
QByteArray everyByte(int copies)
{
    QByteArray bytes;
    for (int c = 0; c < copies; ++c)
        for (int b = 0; b < 256; ++b)
            bytes += static_cast<char>((b * 7 + c) & 0xFF);
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// How the board behaves during a send.
enum class Board { Takes, FullThenDrains, StaysFull, WriteFails, CloseFails };
// What the user does while a send waits on a full board.
enum class Interruption { Cancel, ConnectionChange, Refresh, WindowClose };

} // namespace

Q_DECLARE_METATYPE(Board)
Q_DECLARE_METATYPE(Interruption)

class TestSessionTools : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir_;

    QString file(const QString &name) const { return dir_.filePath(name); }

    // The file dialog answers at once, as if the user picked `path` and filter `filter`.
    static void answerWith(Form1 &form, const QString &path, int filter = 0)
    {
        form.sessionTools->askForFile_ = [path, filter](QWidget *, const FileQuestion &, const FileAnswer &answer) {
            answer(path, filter);
        };
    }

    // The session actions a pane's context menu offers, by object name: enabled or not.
    static QMap<QString, bool> menuActions(TerminalPane *pane)
    {
        QMenu menu;
        emit pane->contextMenuAboutToShow(&menu);
        QMap<QString, bool> actions;
        for (QAction *a : menu.actions()) {
            if (a->objectName().startsWith(QLatin1String("action")))
                actions.insert(a->objectName(), a->isEnabled());
        }
        return actions;
    }

    static bool trigger(TerminalPane *pane, const char *action)
    {
        QMenu menu;
        emit pane->contextMenuAboutToShow(&menu);
        auto *a = menu.findChild<QAction *>(QLatin1String(action));
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    }

    // Texts of the boxes the window shows now; dismisses them.
    static QStringList takeMessages(Form1 &form)
    {
        QStringList texts;
        for (QMessageBox *box : form.findChildren<QMessageBox *>(QStringLiteral("sessionMessage"))) {
            if (box->isVisible())
                texts << box->text();
            box->close();
        }
        return texts;
    }

    static void receive(Form1 &form, const QByteArray &bytes)
    {
        for (const char b : bytes) {
            FakeQorutil::instance().toReceive.push_back(static_cast<std::uint8_t>(b));
            form.GetReg(false);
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
        return QTest::qWaitFor([&form] { return !form.sessionTools->sender_->isRunning(); }, 30000);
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
    void initTestCase() { QVERIFY(dir_.isValid()); }
    void init() { scriptOneBoard(); }

    void menus_data();
    void menus();
    void saveGivesTheBytes_data();
    void saveGivesTheBytes();
    void saveThatFailsKeepsThePane();
    void recordGivesTheBytes_data();
    void recordGivesTheBytes();
    void recordingThatCannotGoOn_data();
    void recordingThatCannotGoOn();
    void sendMeetsTheBoard_data();
    void sendMeetsTheBoard();
    void sendInterrupted_data();
    void sendInterrupted();
    void typingDuringASendIsRefused();
    void clipboardLeavesOutWhatHasNoByte();
};

void TestSessionTools::menus_data()
{
    QTest::addColumn<QString>("paneName");
    for (const char *name : {"txtTerm", "txtOut", "txtIn"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSessionTools::menus()
{
    QFETCH(QString, paneName);
    Form1 form;
    QVERIFY(started(form));
    auto *pane = form.findChild<TerminalPane *>(paneName);
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));

    using Actions = QMap<QString, bool>;
    QCOMPARE(menuActions(pane), (Actions{{"actionSaveAs", true}, {"actionRecord", true},
                                         {"actionSendFile", true}, {"actionSendClipboard", true},
                                         {"actionSendBytes", true}, {"actionQuickSends", true}}));
    QGuiApplication::clipboard()->clear();
    QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendClipboard")), false);

    // Recording: the menu offers its end, and REC shows beside an unchanged status line.
    answerWith(form, file(QStringLiteral("menu.rec")));
    form.Error(kEarlierReport);
    QVERIFY(trigger(pane, "actionRecord"));
    QVERIFY(form.sessionTools->lblRecording->isVisible());
    QCOMPARE(form.lblStatus->text(), kEarlierReport);
    // The mark takes room of its own: the status line gives way instead of running under it.
    const auto rightOfStatus = [&form] {
        return form.lblStatus->mapTo(&form, QPoint(form.lblStatus->width(), 0)).x();
    };
    QTRY_VERIFY(rightOfStatus() <= form.sessionTools->lblRecording->mapTo(&form, QPoint(0, 0)).x());
    QVERIFY(menuActions(pane).contains(QStringLiteral("actionStopRecording")));
    QVERIFY(trigger(pane, "actionStopRecording"));
    QVERIFY(!form.sessionTools->lblRecording->isVisible());
    QVERIFY(menuActions(pane).contains(QStringLiteral("actionRecord")));

    // Sending: no second send while one waits on a full board.
    FakeQorutil::instance().fullAfter = 0;
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    QVERIFY(trigger(pane, "actionSendClipboard"));
    QVERIFY(form.sessionTools->sender_->isRunning());
    QVERIFY(form.findChild<SendProgress *>(QStringLiteral("sendProgress"))->isVisible());
    QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendFile")), false);
    QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendClipboard")), false);
    form.sessionTools->cancelSend(QString());
}

void TestSessionTools::saveGivesTheBytes_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("hexDump");
    QTest::newRow("bytes as they are") << 0 << false;
    QTest::newRow("hex dump") << 1 << true;
}

void TestSessionTools::saveGivesTheBytes()
{
    QFETCH(int, filter);
    QFETCH(bool, hexDump);
    Form1 form;
    QVERIFY(started(form));
    receive(form, kAwkward);
    type(form.txtOut, QByteArray("A\x01", 2));
    const QByteArray term = kStartTerm.toLatin1() + kAwkward + QByteArray("A\x01", 2);
    const QByteArray in = kStartIn.toLatin1() + kAwkward;

    for (const auto &[pane, expected] : {std::pair{form.txtTerm, term}, std::pair{form.txtIn, in}}) {
        const QString path = file(QStringLiteral("saved-%1-%2").arg(filter).arg(pane->objectName()));
        answerWith(form, path, filter);
        QVERIFY(trigger(pane, "actionSaveAs"));
        QCOMPARE(readFile(path), hexDump ? HexDump::dump(expected) : expected);
    }
    QVERIFY(takeMessages(form).isEmpty());
}

void TestSessionTools::saveThatFailsKeepsThePane()
{
    Form1 form;
    QVERIFY(started(form));
    receive(form, kAwkward);
    const QString before = form.txtTerm->text();
    answerWith(form, file(QStringLiteral("no-such-folder/saved")));
    QVERIFY(trigger(form.txtTerm, "actionSaveAs"));
    const QStringList messages = takeMessages(form);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(QLatin1String("no-such-folder/saved")), qPrintable(messages[0]));
    QCOMPARE(form.txtTerm->text(), before);
}

void TestSessionTools::recordGivesTheBytes_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("timeline");
    QTest::newRow("received bytes, raw") << 0 << false;
    QTest::newRow("timeline") << 1 << true;
}

void TestSessionTools::recordGivesTheBytes()
{
    QFETCH(int, filter);
    QFETCH(bool, timeline);
    Form1 form;
    QVERIFY(started(form));
    const QString path = file(QStringLiteral("record-%1").arg(filter));
    answerWith(form, path, filter);
    QVERIFY(trigger(form.txtIn, "actionRecord"));

    FakeQorutil &lib = FakeQorutil::instance();
    receive(form, kAwkward);
    type(form.txtTerm, QByteArray("\x00\xff", 2));
    // A byte that crossed is recorded even when its channel then fails to close.
    lib.closeSucceeds = false;
    receive(form, QByteArray("\x0d", 1));
    type(form.txtOut, QByteArray("\xa0", 1));
    lib.closeSucceeds = true;
    receive(form, QByteArray("z"));
    // Written through without a stop: on the disk within the write-through time.
    const QByteArray received = kAwkward + QByteArray("\x0dz");
    const qsizetype lines = received.size() + 3;
    QTRY_COMPARE(timeline ? readFile(path).count('\n') : readFile(path).size(), lines - (timeline ? 0 : 3));
    QVERIFY(trigger(form.txtIn, "actionStopRecording"));
    receive(form, QByteArray("after"));

    const QByteArray recorded = readFile(path);
    if (!timeline) {
        QCOMPARE(recorded, received);
        return;
    }
    const QStringList expected{"RX 00 \u2400", "RX 0d \u240d", "RX a0 \u00a0", "RX ff \u00ff", "TX 00 \u2400",
                               "TX ff \u00ff", "RX 0d \u240d", "TX a0 \u00a0", "RX 7a z"};
    const QStringList got = QString::fromUtf8(recorded).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(got.size(), expected.size());
    const QRegularExpression time(QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d\\.\\d{4} "));
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY2(time.match(got[i]).hasMatch(), qPrintable(got[i]));
        QCOMPARE(got[i].mid(14), expected[i]);
    }
}

void TestSessionTools::recordingThatCannotGoOn_data()
{
    QTest::addColumn<bool>("removeFolder");
    QTest::newRow("disk full") << false;
    QTest::newRow("folder removed") << true;
}

void TestSessionTools::recordingThatCannotGoOn()
{
    QFETCH(bool, removeFolder);
    Form1 form;
    QVERIFY(started(form));
    const QString folder = file(QStringLiteral("going"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = removeFolder ? folder + QStringLiteral("/session.log") : QStringLiteral("/dev/full");
    answerWith(form, path);
    QVERIFY(trigger(form.txtTerm, "actionRecord"));
    QVERIFY(form.sessionTools->lblRecording->isVisible());
    if (removeFolder)
        QVERIFY(QDir(folder).removeRecursively());

    receive(form, QByteArray("ab"));
    QTRY_VERIFY(!form.sessionTools->recorder_->isRecording());
    const QStringList messages = takeMessages(form);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(path), qPrintable(messages[0]));
    QVERIFY(!form.sessionTools->lblRecording->isVisible());

    // The terminal goes on.
    type(form.txtOut, QByteArray("c"));
    receive(form, QByteArray("d"));
    QCOMPARE(form.txtTerm->text(), kStartTerm + "abcd");
    QVERIFY(matches(receivedReport("64"), form.lblStatus->text()));
}

void TestSessionTools::sendMeetsTheBoard_data()
{
    QTest::addColumn<Board>("board");
    QTest::addColumn<int>("sent");      // bytes that go, of 600
    QTest::addColumn<QString>("message"); // a part of the one box at the end; empty: no box
    QTest::newRow("takes every byte") << Board::Takes << 600 << QString();
    QTest::newRow("full, then drains") << Board::FullThenDrains << 600 << QString();
    QTest::newRow("stays full") << Board::StaysFull << 250 << "took no byte for 0 s (Download register is full).\n250 of 600 bytes";
    QTest::newRow("transfer error") << Board::WriteFails << 250 << "stopped: Data transfer error.\n250 of 600 bytes";
    QTest::newRow("failed close") << Board::CloseFails << 250 << "stopped: Connection error.\n250 of 600 bytes";
}

void TestSessionTools::sendMeetsTheBoard()
{
    QFETCH(Board, board);
    QFETCH(int, sent);
    QFETCH(QString, message);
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
    form.sessionTools->sender_->setGiveUpAfter(std::chrono::milliseconds(300));
    QVERIFY(trigger(form.txtOut, "actionSendFile"));
    if (board == Board::FullThenDrains) {
        QTRY_COMPARE(lib.written.size(), 250);
        // The send waits, trying again, and the window keeps polling meanwhile.
        lib.toReceive = {'r'};
        QTRY_COMPARE(lib.received, QByteArray("r"));
        QVERIFY(form.sessionTools->sender_->isRunning());
        lib.fullAfter = -1;
    }
    QVERIFY(sendDone(form));

    const QByteArray went = bytes.left(sent);
    QCOMPARE(lib.written, went); // nothing twice, nothing skipped
    const QString received = board == Board::FullThenDrains ? QStringLiteral("r") : QString();
    // The byte received while the send waited stands between the bytes before and after.
    const QString expectedTerm = kStartTerm + QString::fromLatin1(went.left(250)) + received + QString::fromLatin1(went.mid(250));
    QCOMPARE(form.txtTerm->text(), expectedTerm);
    QCOMPARE(form.txtOut->text(), kStartOut + QString::fromLatin1(went));
    QCOMPARE(form.txtIn->text(), kStartIn + received);
    checkChannels();
    QVERIFY(!form.findChild<SendProgress *>(QStringLiteral("sendProgress")) || !form.findChild<SendProgress *>(QStringLiteral("sendProgress"))->isVisible());
    const QStringList messages = takeMessages(form);
    if (message.isEmpty()) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(message), qPrintable(messages[0]));
    }
}

void TestSessionTools::sendInterrupted_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<QString>("message");
    QTest::newRow("Cancel") << Interruption::Cancel << QString();
    QTest::newRow("connection changed") << Interruption::ConnectionChange << "The connection changed.\n5 of 40 bytes";
    QTest::newRow("Refresh") << Interruption::Refresh << "were listed again.\n5 of 40 bytes";
    QTest::newRow("window closed") << Interruption::WindowClose << QString();
}

void TestSessionTools::sendInterrupted()
{
    QFETCH(Interruption, interruption);
    QFETCH(QString, message);
    Form1 form;
    QVERIFY(started(form));
    FakeQorutil &lib = FakeQorutil::instance();
    lib.fullAfter = 5;
    QGuiApplication::clipboard()->setText(QString::fromLatin1(everyByte(1).left(40)));
    QVERIFY(trigger(form.txtTerm, "actionSendClipboard"));
    QTRY_COMPARE(lib.written.size(), 5);
    auto *progress = form.findChild<SendProgress *>(QStringLiteral("sendProgress"));
    QVERIFY(progress && progress->isVisible());

    switch (interruption) {
    case Interruption::Cancel:
        QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        break;
    case Interruption::ConnectionChange:
        form.cboConnection->setCurrentIndex(kAutoEntry);
        break;
    case Interruption::Refresh:
        form.btnRefresh->click();
        break;
    case Interruption::WindowClose:
        form.close();
        break;
    }
    QVERIFY(!form.sessionTools->sender_->isRunning());
    // The board drains; nothing more goes, to this board or another.
    lib.fullAfter = -1;
    QTest::qWait(50);
    QCOMPARE(lib.written, everyByte(1).left(5));
    QCOMPARE(form.txtOut->text(), kStartOut + QString::fromLatin1(everyByte(1).left(5)));
    checkChannels();
    if (interruption == Interruption::WindowClose)
        QCOMPARE(lib.calls.last(), QStringLiteral("QorTerm"));
    const QStringList messages = takeMessages(form);
    if (message.isEmpty()) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(message), qPrintable(messages[0]));
    }
}

void TestSessionTools::typingDuringASendIsRefused()
{
    Form1 form;
    QVERIFY(started(form));
    FakeQorutil &lib = FakeQorutil::instance();
    lib.fullAfter = 2;
    QGuiApplication::clipboard()->setText(QStringLiteral("abcd"));
    QVERIFY(trigger(form.txtOut, "actionSendClipboard"));
    QTRY_COMPARE(lib.written, QByteArray("ab"));

    for (TerminalPane *pane : {form.txtTerm, form.txtOut, form.txtIn}) {
        const QString term = form.txtTerm->text(), out = form.txtOut->text();
        deliver(pane, letter('x'));
        deliver(pane, key(Qt::Key_Backspace, QStringLiteral("\b")));
        QCOMPARE(form.lblStatus->text(), QStringLiteral("Not sent: a file or the clipboard is being sent"));
        QCOMPARE(form.txtTerm->text(), term);
        QCOMPARE(form.txtOut->text(), out);
    }
    lib.fullAfter = -1;
    QVERIFY(sendDone(form));
    QCOMPARE(lib.written, QByteArray("abcd"));
    // Typing goes again once the send is over.
    deliver(form.txtOut, letter('x'));
    QCOMPARE(lib.written, QByteArray("abcdx"));
}

void TestSessionTools::clipboardLeavesOutWhatHasNoByte()
{
    Form1 form;
    QVERIFY(started(form));
    QGuiApplication::clipboard()->setText(QStringLiteral("a\u20acb\U0001F600c\u00ff\r\n"));
    QVERIFY(trigger(form.txtOut, "actionSendClipboard"));
    QVERIFY(sendDone(form));
    QCOMPARE(FakeQorutil::instance().written, QByteArray("abc\xff\r\n"));
    QCOMPARE(form.txtOut->text(), kStartOut + QStringLiteral("abc\u00ff\r\n"));
    QVERIFY(matches(sentReport("a"), form.lblStatus->text()));
    const QStringList messages = takeMessages(form);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(QLatin1String("2 character(s) above 0xff")), qPrintable(messages[0]));

    QGuiApplication::clipboard()->setText(QStringLiteral("\u20ac"));
    QVERIFY(trigger(form.txtOut, "actionSendClipboard"));
    QVERIFY(!form.sessionTools->sender_->isRunning());
    QCOMPARE(takeMessages(form).size(), 1);
    QCOMPARE(FakeQorutil::instance().written, QByteArray("abc\xff\r\n"));
}

QTEST_MAIN(TestSessionTools)
#include "test_session_tools.moc"
