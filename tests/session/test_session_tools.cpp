// The panes' session actions on the port's bare window and its scripted board:
// Save As, recording the session, sending a file or the clipboard.
#include "test_bytes.h"
#include "key_strokes.h"
#include "port_fixture.h"
#include "session_fixture.h"
#include "session/byte_sender.h"
#include "session/quick_sends.h"
#include "session/send_bar.h"
#include "session/send_progress.h"
#include "session/session_recorder.h"
#include "session/session_tools.h"
#include "pane/hex_dump.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QElapsedTimer>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace PortFixture;
using namespace SessionFixture;
using SessionDialogs::FileAnswer;
using SessionDialogs::FileQuestion;

using namespace TestBytes;

// These types are used as QTest columns and in QFETCH, which need them declared as metatypes.
Q_DECLARE_METATYPE(PortFixture::BlockWrite)
Q_DECLARE_METATYPE(SessionRecorder::Format)

namespace {

// The awkward bytes: zero, carriage return, no-break space, the last byte.
const QByteArray kAwkward("\x00\x0d\xa0\xff", 4);

// How the board behaves during a send.
enum class Board { Takes, FullThenDrains, StaysFull, WriteFails, CloseFails };
// What ends a send that waits on a full board: the user's Cancel, or the window
// (a change of connection says why, a closing window says nothing).
enum class Interruption { Cancel, WindowSaysWhy, WindowSaysNothing };


// What stands at the path that Send File or Record to File is given.
enum class Kind { File, LinkToFile, SaysItIsEmpty, Oversized, FifoAlone, FifoWithPeer, FifoStalledReader,
                  LinkToFifo, DevNull, DevZero, Folder };
// Whether a row gives its path to Send File or to Record to File.
enum class Action { Send, Record };

// The other end of a FIFO, on a thread of its own. A writer offers "abc" and
// keeps the pipe open; a reader takes everything, a stalled one nothing until
// it is let go. A peer comes at the latest after kLate even when it should
// never be needed, so that a window stuck in open(), read() or write() on the
// pipe fails its row instead of hanging the suite.
class FifoPeer
{
public:
    // Late serves FIFO rows where no peer is needed; it only acts if not released within kLate.
    enum class Role { Late, Writer, Reader, StalledReader };
    static constexpr std::chrono::seconds kLate{3};

    // thread_ is the last member declared, so it starts run() only after the mutex, the flags and
    // read_ are built.
    FifoPeer(const QString &path, Role role)
        : path_(QFile::encodeName(path))
        , role_(role)
        , thread_([this] { run(); })
    {
        // A reader or writer is there before the window looks.
        std::unique_lock lock(mutex_);
        // opened_ is set even when open() fails, so the constructor never waits on a FIFO it
        // cannot open.
        changed_.wait(lock, [this] { return opened_ || role_ == Role::Late; });
    }
    // Destroying the peer releases and joins the thread, so no thread outlives the test row.
    ~FifoPeer() { finish(); }

    // Lets the peer go; what a reader read until then, the writer having closed.
    QByteArray finish()
    {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return read_;
    }

private:
    // Returns true if released within `wait`, and false on timeout.
    bool waitReleased(std::chrono::milliseconds wait)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [this] { return released_; });
    }

    // Runs on the peer's own thread.
    void run()
    {
        if (role_ == Role::Late) {
            // Not released in time: opening the FIFO for both reading and writing, then closing
            // it, wakes a window blocked in opening the other end.
            if (!waitReleased(kLate)) {
                const int fd = ::open(path_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            return;
        }
        // Read and write at once: opening never blocks, and the pipe never
        // ends for the reader before it is let go.
        const int fd = ::open(path_.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        {
            const std::lock_guard lock(mutex_);
            opened_ = true;
        }
        changed_.notify_all();
        if (fd < 0)
            return;
        // The writer offers "abc" and keeps its end open until released, so the window's read sees
        // the bytes without the pipe ending.
        if (role_ == Role::Writer) {
            if (::write(fd, "abc", 3) == 3)
                waitReleased(kLate);
        } else {
            // A stalled reader takes nothing until it is released or kLate passes, so the pipe
            // fills and the window's writes meet a full pipe.
            if (role_ == Role::StalledReader)
                waitReleased(kLate);
            // Reads until it has been released and a read then finds nothing, so every byte
            // written before the release is read. The peer holds the write end too, so a read
            // never sees the pipe end; an empty read returns at once because the descriptor is
            // non-blocking.
            for (bool released = false;;) {
                char chunk[65536];
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0) {
                    read_.append(chunk, n);
                    continue;
                }
                if (released)
                    break;
                // Waits at most 20 ms for more data before checking for the release again.
                pollfd readable{fd, POLLIN, 0};
                ::poll(&readable, 1, 20);
                const std::lock_guard lock(mutex_);
                released = released_;
            }
        }
        ::close(fd);
    }

    // The path in the file system's encoding, as open() takes it.
    QByteArray path_;
    Role role_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
    bool opened_ = false;
    QByteArray read_;
    std::thread thread_;
};

// Clipboard contents that count how often they are fetched.
class CountingMimeData : public QMimeData
{
public:
    explicit CountingMimeData(const QString &text) : text_(text) {}
    // Mutable because retrieveData is const and still counts every fetch.
    mutable int fetched = 0;

    // Advertises plain text without producing it, so asking what the clipboard holds costs no
    // fetch.
    QStringList formats() const override { return {QStringLiteral("text/plain")}; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        ++fetched;
        // Only plain text returns the held string; other types go to the base class.
        return mimeType == QLatin1String("text/plain") ? QVariant(text_) : QMimeData::retrieveData(mimeType, type);
    }

private:
    QString text_;
};

} // namespace

Q_DECLARE_METATYPE(Board)
Q_DECLARE_METATYPE(Interruption)
Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Action)
class TestSessionTools : public QObject
{
    Q_OBJECT

private:
    // Temporary folder shared by the tests that write files; most file names are unique per test
    // or per row.
    QTemporaryDir dir_;

    QString file(const QString &name) const { return dir_.filePath(name); }

    // The file dialog answers at once, as if the user picked `path` and filter `filter`.
    // The dialog is the one seam that nothing public reaches.
    static void answerWith(PortWindow &w, const QString &path, int filter = 0)
    {
        // The answer is given synchronously, before the action that asked for a file returns.
        w.tools->askForFile_ = [path, filter](QWidget *, const FileQuestion &, const FileAnswer &answer) {
            answer(path, filter);
        };
    }

    // The file dialog stays open: `pending` is its answer, for the test to give later.
    static void keepDialogOpen(PortWindow &w, FileAnswer &pending)
    {
        // `pending` is captured by reference, so it must outlive the window's use of the dialog,
        // as the caller's local variable does.
        w.tools->askForFile_ = [&pending](QWidget *, const FileQuestion &, const FileAnswer &answer) {
            pending = answer;
        };
    }

    static ByteSender *sender(PortWindow &w) { return w.tools->findChild<ByteSender *>(QStringLiteral("sender")); }
    static SessionRecorder *recorder(PortWindow &w)
    {
        return w.tools->findChild<SessionRecorder *>(QStringLiteral("recorder"));
    }
    static QLabel *recordingMark(PortWindow &w) { return w.window.findChild<QLabel *>(QStringLiteral("lblRecording")); }

    // The session actions a pane's context menu offers, by object name: enabled or not.
    static QMap<QString, bool> menuActions(TerminalPane *pane)
    {
        // Only these session actions are compared; any other entry in the pane's menu is ignored.
        static const QStringList tools{"actionSaveAs", "actionRecord", "actionStopRecording", "actionSendFile",
                                       "actionSendClipboard", "actionSendBytes", "actionStopRepeat", "actionQuickSends",
                                       "actionRules", "actionUseRules"};
        QMap<QString, bool> actions;
        // Hidden entries are left out, so an entry that is not offered is missing from the map
        // rather than mapped to false.
        for (QAction *a : PaneMenu::shown(pane)->actions()) {
            if (a->isVisible() && tools.contains(a->objectName()))
                actions.insert(a->objectName(), a->isEnabled());
        }
        return actions;
    }

    static void type(TerminalPane *pane, const QByteArray &bytes)
    {
        for (const char b : bytes) {
            // Each byte becomes the character with the same code, so typing reaches the board byte
            // for byte.
            const QChar c(char16_t(static_cast<unsigned char>(b)));
            deliver(pane, key(Qt::Key_unknown, QString(c)));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // The quick sends and the send bar keep what they are given.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
        QCoreApplication::setApplicationName(QStringLiteral("test_session_tools"));
        // As the program does: a pipe whose reader quits fails a write, and the recording says so.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Clears what the quick sends and the send bar kept, so every test starts empty.
    void init() { QSettings().clear(); }

    void menus_data();
    void menus();
    void saveGivesTheBytes_data();
    void saveGivesTheBytes();
    void saveThatFailsKeepsThePane();
    void recordGivesTheBytes_data();
    void recordGivesTheBytes();
    void sendMeetsTheBoard_data();
    void sendMeetsTheBoard();
    void sendInterrupted_data();
    void sendInterrupted();
    void sendFileWhileASendRuns_data();
    void sendFileWhileASendRuns();
    void clipboardLeavesOutWhatHasNoByte();
    void fileKinds_data();
    void fileKinds();
    void saveAsOntoTheRecording();
    void recordedFileGoes_data();
    void recordedFileGoes();
    void recorderTakesBlocks_data();
    void recorderTakesBlocks();
    void timelineShowsEachByte_data();
    void timelineShowsEachByte();
    void clipboardAskedNotFetched();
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
    PortWindow w;
    QVERIFY(w.show());
    auto *pane = w.window.findChild<TerminalPane *>(paneName);
    // A clipboard holding text enables Send Clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));

    using Actions = QMap<QString, bool>;
    // Nothing records or repeats yet, so Stop Recording and Stop Repeat are not shown.
    QCOMPARE(menuActions(pane), (Actions{{"actionSaveAs", true}, {"actionRecord", true},
                                         {"actionSendFile", true}, {"actionSendClipboard", true},
                                         {"actionSendBytes", true}, {"actionQuickSends", true},
                                         {"actionRules", true}, {"actionUseRules", true}}));
    // With the clipboard emptied, Send Clipboard stays in the menu but is off.
    QGuiApplication::clipboard()->clear();
    QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendClipboard")), false);

    // Recording: the menu offers its end, and REC shows beside the status line.
    answerWith(w, file(QStringLiteral("menu.rec")));
    QVERIFY(trigger(pane, "actionRecord"));
    QVERIFY(recordingMark(w)->isVisible());
    // While recording, the menu offers Stop Recording; once stopped, it offers Record again.
    QVERIFY(menuActions(pane).contains(QStringLiteral("actionStopRecording")));
    QVERIFY(trigger(pane, "actionStopRecording"));
    QVERIFY(!recordingMark(w)->isVisible());
    QVERIFY(menuActions(pane).contains(QStringLiteral("actionRecord")));

    // Sending: no second send while one waits on a full board.
    w.board.fullAfter = 0;
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));
    QVERIFY(trigger(pane, "actionSendClipboard"));
    QVERIFY(w.tools->isSending());
    // The progress is shown while the clipboard send waits on the full board.
    QVERIFY(w.window.findChild<SendProgress *>(QStringLiteral("sendProgress"))->isVisible());
    QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendFile")), false);
    QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendClipboard")), false);
    // Cancelling with no reason ends the send without a box, so the row ends without leaving a
    // send running.
    w.tools->cancelSend(QString());
}

void TestSessionTools::saveGivesTheBytes_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("hexDump");
    // Filter 0 saves the pane's bytes as they are, and filter 1 saves their hex dump.
    QTest::newRow("bytes as they are") << 0 << false;
    QTest::newRow("hex dump") << 1 << true;
}

void TestSessionTools::saveGivesTheBytes()
{
    QFETCH(int, filter);
    QFETCH(bool, hexDump);
    PortWindow w;
    QVERIFY(w.show());
    // Received bytes show in the combined pane and the receive pane, while typed ones show only in
    // the combined pane.
    w.receive(kAwkward);
    type(w.txtOut, QByteArray("A\x01", 2));
    const QByteArray term = kStartTerm.toLatin1() + kAwkward + QByteArray("A\x01", 2);
    const QByteArray in = kStartIn.toLatin1() + kAwkward;

    // Saves the combined pane and then the receive pane, each to its own file, and compares each
    // with its own bytes.
    for (const auto &[pane, expected] : {std::pair{w.txtTerm, term}, std::pair{w.txtIn, in}}) {
        const QString path = file(QStringLiteral("saved-%1-%2").arg(filter).arg(pane->objectName()));
        answerWith(w, path, filter);
        QVERIFY(trigger(pane, "actionSaveAs"));
        // The hex-dump filter writes exactly what HexDump::dump makes of those bytes.
        QCOMPARE(readFile(path), hexDump ? HexDump::dump(expected) : expected);
    }
    QVERIFY(takeMessages(w.window).isEmpty());
}

void TestSessionTools::saveThatFailsKeepsThePane()
{
    PortWindow w;
    QVERIFY(w.show());
    w.receive(kAwkward);
    const QString before = w.txtTerm->text();
    // The folder does not exist, so the save fails; the box names the path and the pane keeps its
    // text.
    answerWith(w, file(QStringLiteral("no-such-folder/saved")));
    QVERIFY(trigger(w.txtTerm, "actionSaveAs"));
    checkMessage(w.window, QLatin1String("no-such-folder/saved"));
    QCOMPARE(w.txtTerm->text(), before);
}

void TestSessionTools::recordGivesTheBytes_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("timeline");
    // Filter 0 records only the received bytes raw, and filter 1 records a timeline of both
    // directions.
    QTest::newRow("received bytes, raw") << 0 << false;
    QTest::newRow("timeline") << 1 << true;
}

void TestSessionTools::recordGivesTheBytes()
{
    QFETCH(int, filter);
    QFETCH(bool, timeline);
    PortWindow w;
    QVERIFY(w.show());
    const QString path = file(QStringLiteral("record-%1").arg(filter));
    answerWith(w, path, filter);
    // Started from the receive pane, the recording still takes the bytes typed in the other panes.
    QVERIFY(trigger(w.txtIn, "actionRecord"));

    w.receive(kAwkward);
    type(w.txtTerm, QByteArray("\x00\xff", 2));
    w.receive(QByteArray("\x0d", 1));
    type(w.txtOut, QByteArray("\xa0", 1));
    w.receive(QByteArray("z"));
    // Written through without a stop: on the disk within the write-through time.
    const QByteArray received = kAwkward + QByteArray("\x0dz");
    // 6 received and 3 typed bytes make 9 timeline lines; the raw file holds just the 6 received
    // bytes.
    const qsizetype lines = received.size() + 3;
    QTRY_COMPARE(timeline ? readFile(path).count('\n') : readFile(path).size(), lines - (timeline ? 0 : 3));
    QVERIFY(trigger(w.txtIn, "actionStopRecording"));
    // A byte received after the stop is not in the file.
    w.receive(QByteArray("after"));

    const QByteArray recorded = readFile(path);
    if (!timeline) {
        QCOMPARE(recorded, received);
        return;
    }
    // Each line gives the direction, the byte in hex, and how the byte shows, in the order the
    // bytes crossed.
    const QStringList expected{"RX 00 \u2400", "RX 0d \u240d", "RX a0 \u00a0", "RX ff \u00ff", "TX 00 \u2400",
                               "TX ff \u00ff", "RX 0d \u240d", "TX a0 \u00a0", "RX 7a z"};
    const QStringList got = QString::fromUtf8(recorded).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(got.size(), expected.size());
    // Every line starts with a 14-character time: three two-digit fields, a four-digit fraction
    // and a space. mid(14) skips it.
    const QRegularExpression time(QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d\\.\\d{4} "));
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY2(time.match(got[i]).hasMatch(), qPrintable(got[i]));
        QCOMPARE(got[i].mid(14), expected[i]);
    }
}

void TestSessionTools::sendMeetsTheBoard_data()
{
    QTest::addColumn<BlockWrite>("blockWrite");
    QTest::addColumn<Board>("board");
    QTest::addColumn<int>("sent");      // bytes that go, of 600
    QTest::addColumn<QString>("message"); // a part of the one box at the end; empty: no box
    // Each board behaviour is tried with and without the board taking blocks.
    for (const BlockWrite blockWrite : {BlockWrite::Missing, BlockWrite::Offered}) {
        const char *how = blockWrite == BlockWrite::Offered ? "in blocks" : "byte by byte";
        QTest::addRow("takes every byte, %s", how) << blockWrite << Board::Takes << 600 << QString();
        QTest::addRow("full, then drains, %s", how) << blockWrite << Board::FullThenDrains << 600 << QString();
        // The board takes 250 bytes and then stays full, until the send gives up.
        QTest::addRow("stays full, %s", how) << blockWrite << Board::StaysFull << 250
                                             << "took no byte for 0 s (Download register is full).\n250 of 600 bytes";
        QTest::addRow("transfer error, %s", how) << blockWrite << Board::WriteFails << 250
                                                 << "stopped: Data transfer error.\n250 of 600 bytes";
        // The close after a block fails once the board has the whole block.
        const bool blocks = blockWrite == BlockWrite::Offered;
        QTest::addRow("failed close, %s", how) << blockWrite << Board::CloseFails << (blocks ? 600 : 250)
                                               << (blocks ? "stopped: Connection error.\n600 of 600 bytes"
                                                          : "stopped: Connection error.\n250 of 600 bytes");
    }
}

// Each row starts a timeline recording and then sends a 600-byte file.
void TestSessionTools::sendMeetsTheBoard()
{
    QFETCH(BlockWrite, blockWrite);
    QFETCH(Board, board);
    QFETCH(int, sent);
    QFETCH(QString, message);
    PortWindow w(blockWrite);
    QVERIFY(w.show());
    const QString record = file(QStringLiteral("send-record.txt"));
    // Filter 1 gives a timeline, which the check below parses line by line.
    answerWith(w, record, 1);
    QVERIFY(trigger(w.txtIn, "actionRecord"));
    const QByteArray bytes = everyByte(3).left(600);
    const QString path = file(QStringLiteral("send.bin"));
    QVERIFY(writeFile(path, bytes));
    // The next dialog answer is the file to send; the recording already took its own answer.
    answerWith(w, path);
    switch (board) {
    case Board::Takes:
        break;
    case Board::FullThenDrains:
    case Board::StaysFull:
        // The board takes 250 bytes and then reports full.
        w.board.fullAfter = 250;
        break;
    case Board::WriteFails:
        w.board.writeFailsAfter = 250;
        break;
    case Board::CloseFails:
        w.board.closeFailsAfter = 250;
        break;
    }
    // A send that sees no byte taken for 300 ms gives up, which is how the stays-full rows end.
    sender(w)->setGiveUpAfter(std::chrono::milliseconds(300));
    QVERIFY(trigger(w.txtOut, "actionSendFile"));
    if (board == Board::FullThenDrains) {
        // The send reaches the full board at 250 bytes and waits there.
        QTRY_COMPARE(w.board.taken.size(), 250);
        // The send waits, trying again, and what the window receives meanwhile shows.
        w.receive(QByteArray("r"));
        QVERIFY(w.tools->isSending());
        w.board.fullAfter = -1;
    }
    QVERIFY(w.sendDone());
    QVERIFY(trigger(w.txtIn, "actionStopRecording"));

    // `sent` is 600 or 250, as the row says.
    const QByteArray went = bytes.left(sent);
    QCOMPARE(w.board.taken, went); // nothing twice, nothing skipped
    // The board records blocks only when it offers block writes.
    QCOMPARE(w.board.blocksOffered.isEmpty(), blockWrite == BlockWrite::Missing);
    // Recorded as they went: each byte once, in order, the received one in its place.
    QByteArray recorded;
    // Chars 14–15 of each line give the direction and chars 17–18 the hex byte. A received byte
    // gets a "<" after it, so "... RX 72 r" adds "r<".
    for (const QByteArray &line : readFile(record).split('\n')) {
        if (!line.isEmpty())
            recorded += QByteArray::fromHex(line.mid(17, 2)) + (line.mid(14, 2) == "RX" ? "<" : "");
    }
    const QByteArray receivedMark = board == Board::FullThenDrains ? QByteArray("r<") : QByteArray();
    // The received "r" sits between byte 250 and byte 251, the order in which they crossed.
    QCOMPARE(recorded, went.left(250) + receivedMark + went.mid(250));
    const QString received = board == Board::FullThenDrains ? QStringLiteral("r") : QString();
    // The byte received while the send waited stands between the bytes before and after.
    const QString expectedTerm = kStartTerm + QString::fromLatin1(went.left(250)) + received + QString::fromLatin1(went.mid(250));
    QCOMPARE(w.txtTerm->text(), expectedTerm);
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1(went));
    QCOMPARE(w.txtIn->text(), kStartIn + received);
    auto *progress = w.window.findChild<SendProgress *>(QStringLiteral("sendProgress"));
    // The progress is either gone or hidden once the send ends.
    QVERIFY(!progress || !progress->isVisible());
    // An empty message means no box may be shown.
    checkMessage(w.window, message);
}

void TestSessionTools::sendInterrupted_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<QString>("message");
    QTest::newRow("Cancel") << Interruption::Cancel << QString();
    QTest::newRow("the window says why") << Interruption::WindowSaysWhy
                                         << "Sending the clipboard was cancelled: The connection changed.\n5 of 40 bytes";
    QTest::newRow("the window says nothing (it closes)") << Interruption::WindowSaysNothing << QString();
}

void TestSessionTools::sendInterrupted()
{
    QFETCH(Interruption, interruption);
    QFETCH(QString, message);
    PortWindow w;
    QVERIFY(w.show());
    // The board takes the first 5 of 40 bytes and then stays full.
    w.board.fullAfter = 5;
    // 40 characters, each of which is one Latin-1 byte when sent.
    QGuiApplication::clipboard()->setText(QString::fromLatin1(everyByte(1).left(40)));
    QVERIFY(trigger(w.txtTerm, "actionSendClipboard"));
    QTRY_COMPARE(w.board.taken.size(), 5);
    auto *progress = w.window.findChild<SendProgress *>(QStringLiteral("sendProgress"));
    QVERIFY(progress && progress->isVisible());

    switch (interruption) {
    case Interruption::Cancel:
        // Clicks the progress widget's only push button, its Cancel.
        QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        break;
    case Interruption::WindowSaysWhy:
        // A reason given by the window goes into the box, together with how far the send got: "5
        // of 40 bytes".
        w.tools->cancelSend(QStringLiteral("The connection changed."));
        break;
    case Interruption::WindowSaysNothing:
        w.tools->cancelSend(QString());
        break;
    }
    // In every case the send is over at once, without waiting for the board.
    QVERIFY(!w.tools->isSending());
    // The board drains; nothing more goes.
    w.board.fullAfter = -1;
    // Time for any leftover bytes to go after the board drains; none must.
    QTest::qWait(50);
    QCOMPARE(w.board.taken, everyByte(1).left(5));
    QCOMPARE(w.txtOut->text(), kStartOut + QString::fromLatin1(everyByte(1).left(5)));
    checkMessage(w.window, message);
}

void TestSessionTools::sendFileWhileASendRuns_data()
{
    QTest::addColumn<QString>("meanwhile"); // what starts a send while the file dialog is open
    QTest::newRow("a quick send's repetition") << "repeat";
    QTest::newRow("a quick send") << "quick send";
    QTest::newRow("a line from the send bar") << "send bar";
}

void TestSessionTools::sendFileWhileASendRuns()
{
    QFETCH(QString, meanwhile);
    PortWindow w;
    QVERIFY(w.show());
    const QString path = file(QStringLiteral("picked-while-sending.bin"));
    QVERIFY(writeFile(path, everyByte(8).left(2000)));
    // The dialog is held open, so the file is picked only after another send has started.
    FileAnswer pending;
    keepDialogOpen(w, pending);
    QVERIFY(trigger(w.txtOut, "actionSendFile"));
    QVERIFY(pending);

    // Another send starts while the dialog is open, and waits on a full board.
    w.board.fullAfter = 0;
    QuickSends *quick = w.sendTools->quickSends();
    QuickSends::Slots quickSlots;
    // Slot 0 repeats every 2 ms in the repeat row and is sent once otherwise.
    quickSlots[0] = QuickSlot{QStringLiteral("Ping"), QStringLiteral("p"), SendSyntax::Mode::Text, SendSyntax::LineEnd::CR,
                              meanwhile == QLatin1String("repeat") ? 2 : 0};
    quick->setQuickSlots(quickSlots);
    if (meanwhile == QLatin1String("send bar")) {
        // The bar is opened directly rather than by F2.
        SendBar *bar = w.sendTools->openSendBar(w.txtOut);
        auto *input = bar->findChild<QLineEdit *>(QStringLiteral("sendInput"));
        input->setText(QStringLiteral("p\\r"));
        deliver(input, key(Qt::Key_Return, QStringLiteral("\r")));
    } else {
        w.sendTools->quickSend(0);
    }
    QVERIFY(w.tools->isSending());
    // A skipped repetition shows the first send is still waiting on the full board.
    if (meanwhile == QLatin1String("repeat"))
        QTRY_VERIFY(quick->repeatsSkipped() >= 1);

    // The file is picked now: nothing of it goes, and a box says so.
    pending(path, 0);
    QCOMPARE(takeMessages(w.window), QStringList{QStringLiteral("Nothing sent from %1: a send is running.").arg(path)});
    // Stopping the repeat before the board drains leaves only the first "p\r" to go.
    quick->stopRepeat();
    w.board.fullAfter = -1;
    QVERIFY(w.sendDone());
    QCOMPARE(w.board.taken, QByteArray("p\r"));
    QCOMPARE(w.txtOut->text(), kStartOut + QStringLiteral("p\r"));
    QVERIFY(takeMessages(w.window).isEmpty());
}

void TestSessionTools::clipboardLeavesOutWhatHasNoByte()
{
    PortWindow w;
    QVERIFY(w.show());
    // The euro sign and the emoji are the 2 characters above 0xff, and they are left out; ÿ is
    // 0xff and goes.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\u20acb\U0001F600c\u00ff\r\n"));
    QVERIFY(trigger(w.txtOut, "actionSendClipboard"));
    QVERIFY(w.sendDone());
    QCOMPARE(w.board.taken, QByteArray("abc\xff\r\n"));
    QCOMPARE(w.txtOut->text(), kStartOut + QStringLiteral("abc\u00ff\r\n"));
    checkMessage(w.window, QLatin1String("2 character(s) above 0xff"));

    // Nothing is left once the euro sign is left out, so no send starts and one box says why.
    QGuiApplication::clipboard()->setText(QStringLiteral("\u20ac"));
    QVERIFY(trigger(w.txtOut, "actionSendClipboard"));
    QVERIFY(!w.tools->isSending());
    QCOMPARE(takeMessages(w.window).size(), 1);
    QCOMPARE(w.board.taken, QByteArray("abc\xff\r\n"));
}

void TestSessionTools::fileKinds_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("refusal"); // a part of the one box; empty: it works

    QTest::newRow("send: a file") << Action::Send << Kind::File << QString();
    QTest::newRow("send: a link to a file") << Action::Send << Kind::LinkToFile << QString();
    // The file reports size 0 yet has content, and it is sent as read.
    QTest::newRow("send: a file that says it is empty (/proc)") << Action::Send << Kind::SaysItIsEmpty << QString();
    QTest::newRow("send: more than 64 MiB") << Action::Send << Kind::Oversized << "it holds more than 64 MiB";
    QTest::newRow("send: a FIFO with no writer") << Action::Send << Kind::FifoAlone << "is a pipe (FIFO)";
    QTest::newRow("send: a FIFO with a writer") << Action::Send << Kind::FifoWithPeer << "is a pipe (FIFO)";
    QTest::newRow("send: a link to a FIFO") << Action::Send << Kind::LinkToFifo << "is a pipe (FIFO)";
    QTest::newRow("send: /dev/zero") << Action::Send << Kind::DevZero << "is a device";
    QTest::newRow("send: /dev/null") << Action::Send << Kind::DevNull << "is a device";
    QTest::newRow("send: a folder") << Action::Send << Kind::Folder << "is a folder";

    QTest::newRow("record: a file") << Action::Record << Kind::File << QString();
    QTest::newRow("record: a link to a file") << Action::Record << Kind::LinkToFile << QString();
    // The 64 MiB limit holds only for sending; recording over such a file works.
    QTest::newRow("record: over a file of more than 64 MiB") << Action::Record << Kind::Oversized << QString();
    QTest::newRow("record: a FIFO with a reader") << Action::Record << Kind::FifoWithPeer << QString();
    QTest::newRow("record: /dev/null") << Action::Record << Kind::DevNull << QString();
    QTest::newRow("record: /dev/zero") << Action::Record << Kind::DevZero << QString();
    QTest::newRow("record: a FIFO with no reader") << Action::Record << Kind::FifoAlone << "no program reads from this pipe";
    QTest::newRow("record: a link to a FIFO with no reader") << Action::Record << Kind::LinkToFifo << "no program reads from this pipe";
    QTest::newRow("record: a folder") << Action::Record << Kind::Folder << "is a folder";
    // Started, then the reader stops reading: the window goes on, the recording ends.
    QTest::newRow("record: a FIFO whose reader stops reading") << Action::Record << Kind::FifoStalledReader
                                                                << "took no more";
}

void TestSessionTools::fileKinds()
{
    QFETCH(Action, action);
    QFETCH(Kind, kind);
    QFETCH(QString, refusal);

    // Each row gets its own folder, so target and link never clash with another row's.
    const QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString target = here.filePath(QStringLiteral("target"));
    const QString link = here.filePath(QStringLiteral("link"));
    // The bytes include zero, 0x7f and 0xff.
    const QByteArray bytes("ab\x00\x7f\xff", 5);
    QString path = target;
    FifoPeer::Role role = FifoPeer::Role::Late;
    switch (kind) {
    case Kind::File:
        // A record row starts from "earlier", and the final check shows the recording replaced it.
        QVERIFY(writeFile(target, action == Action::Send ? bytes : QByteArray("earlier")));
        break;
    case Kind::LinkToFile:
        QVERIFY(writeFile(target, action == Action::Send ? bytes : QByteArray("earlier")));
        QVERIFY(QFile::link(target, link));
        path = link;
        break;
    case Kind::SaysItIsEmpty:
        path = QStringLiteral("/proc/version");
        break;
    case Kind::Oversized: {
        QFile big(target);
        // One byte past 64 MiB, which is exactly over the limit.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(64 * 1024 * 1024 + 1)); // sparse
        break;
    }
    case Kind::FifoWithPeer:
        // Sending from the FIFO needs a writer at its other end; recording into it needs a reader.
        role = action == Action::Send ? FifoPeer::Role::Writer : FifoPeer::Role::Reader;
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        break;
    case Kind::FifoStalledReader:
        role = FifoPeer::Role::StalledReader;
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        break;
    case Kind::FifoAlone:
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        break;
    case Kind::LinkToFifo:
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        QVERIFY(QFile::link(target, link));
        path = link;
        break;
    case Kind::DevNull:
        path = QStringLiteral("/dev/null");
        break;
    case Kind::DevZero:
        path = QStringLiteral("/dev/zero");
        break;
    case Kind::Folder:
        QVERIFY(QDir().mkpath(target));
        break;
    }
    const bool fifo = kind == Kind::FifoAlone || kind == Kind::FifoWithPeer || kind == Kind::FifoStalledReader
        || kind == Kind::LinkToFifo;
    // Declared before the window, so the window is destroyed first and the peer joins after it.
    std::optional<FifoPeer> peer;
    // Every FIFO row gets a peer, Late when none should be needed, so a window stuck on the pipe
    // fails the row instead of hanging.
    if (fifo)
        peer.emplace(target, role);

    PortWindow w;
    QVERIFY(w.show());
    answerWith(w, path);
    if (action == Action::Send) {
        QVERIFY(trigger(w.txtOut, "actionSendFile"));
        QVERIFY(w.sendDone());
        checkMessage(w.window, refusal);
        if (refusal.isEmpty())
            QCOMPARE(w.board.taken, kind == Kind::SaysItIsEmpty ? readFile(path) : bytes);
        else
            QCOMPARE(w.board.taken, QByteArray());
        return;
    }

    QVERIFY(trigger(w.txtIn, "actionRecord"));
    // A refused recording never starts and shows no REC mark. The stalled-reader row starts, and
    // only fails later.
    if (!refusal.isEmpty() && kind != Kind::FifoStalledReader) {
        QVERIFY(!recorder(w)->isRecording());
        QVERIFY(!recordingMark(w)->isVisible());
        checkMessage(w.window, refusal);
        return;
    }
    QVERIFY(recorder(w)->isRecording());
    if (kind == Kind::FifoStalledReader) {
        // Far more than a pipe holds; the window must not wait for the reader.
        for (int i = 0; i < 8 * 1024 * 1024 && recorder(w)->isRecording(); ++i)
            w.cross(DataDirection::Received, 'x');
        QVERIFY(!recorder(w)->isRecording());
        checkMessage(w.window, refusal);
        return;
    }
    w.receive(bytes);
    QVERIFY(trigger(w.txtIn, "actionStopRecording"));
    checkMessage(w.window, QString());
    // A peer returns what it read; the devices give back nothing to compare.
    if (peer)
        QCOMPARE(peer->finish(), bytes);
    else if (kind != Kind::DevNull && kind != Kind::DevZero)
        QCOMPARE(readFile(target), bytes);
}

void TestSessionTools::saveAsOntoTheRecording()
{
    PortWindow w;
    QVERIFY(w.show());
    const QString path = file(QStringLiteral("recorded-and-saved"));
    const QString link = file(QStringLiteral("link-to-recorded"));
    // QFile::link does not replace an existing file, so any earlier link is removed first.
    QFile::remove(link);
    answerWith(w, path);
    QVERIFY(trigger(w.txtIn, "actionRecord"));
    w.receive(QByteArray("ab"));
    QVERIFY(QFile::link(path, link));

    // By its own name or by a link to it: refused, and the recording goes on into it.
    for (const QString &savedAs : {path, link}) {
        answerWith(w, savedAs);
        QVERIFY(trigger(w.txtTerm, "actionSaveAs"));
        checkMessage(w.window, QLatin1String("being recorded"));
        QVERIFY(recorder(w)->isRecording());
    }
    w.receive(QByteArray("c"));
    QVERIFY(trigger(w.txtIn, "actionStopRecording"));
    QVERIFY(takeMessages(w.window).isEmpty());
    // Filter 0 records the received bytes raw, so the refused saves left "abc" intact.
    QCOMPARE(readFile(path), QByteArray("abc"));
    // Once stopped, it saves there.
    answerWith(w, path);
    QVERIFY(trigger(w.txtIn, "actionSaveAs"));
    QVERIFY(takeMessages(w.window).isEmpty());
    // After the stop, saving the receive pane replaces the recording with the pane's text.
    QCOMPARE(readFile(path), (kStartIn + QStringLiteral("abc")).toLatin1());
}

void TestSessionTools::recordedFileGoes_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("told"); // a part of the box at the end
    QTest::newRow("deleted") << "delete" << "was deleted, and what was recorded with it";
    QTest::newRow("renamed") << "rename" << "was renamed or moved; what was recorded is in it";
    QTest::newRow("replaced by another file") << "replace" << "was replaced by another file";
    QTest::newRow("its folder removed") << "remove folder" << "its folder was removed, and what was recorded with it";
    QTest::newRow("its folder renamed") << "rename folder" << "its folder was renamed or moved; what was recorded is in it";
    // On Linux, writes to /dev/full fail with "No space left on device".
    QTest::newRow("disk full") << "disk full" << "Could not write to /dev/full: No space left on device.";
}

void TestSessionTools::recordedFileGoes()
{
    QFETCH(QString, what);
    QFETCH(QString, told);
    PortWindow w;
    QVERIFY(w.show());
    const QTemporaryDir here;
    const QString folder = here.filePath(QStringLiteral("going"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = what == QLatin1String("disk full") ? QStringLiteral("/dev/full") : folder + QStringLiteral("/session.log");
    answerWith(w, path);
    QVERIFY(trigger(w.txtTerm, "actionRecord"));
    QVERIFY(recorder(w)->isRecording());
    QVERIFY(recordingMark(w)->isVisible());
    if (what == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
    } else if (what == QLatin1String("rename")) {
        QVERIFY(QFile::rename(path, folder + QStringLiteral("/kept.log")));
    } else if (what == QLatin1String("replace")) {
        QVERIFY(writeFile(folder + QStringLiteral("/other"), "other"));
        // rename() puts another file in the recorded path's place.
        QCOMPARE(::rename(QFile::encodeName(folder + QStringLiteral("/other")).constData(), QFile::encodeName(path).constData()), 0);
    } else if (what == QLatin1String("remove folder")) {
        QVERIFY(QDir(folder).removeRecursively());
    } else if (what == QLatin1String("rename folder")) {
        QVERIFY(QDir().rename(folder, here.filePath(QStringLiteral("gone"))));
    }
    // The next received bytes make the recorder write and find the change.
    w.receive(QByteArray("ab"));
    QTRY_VERIFY(!recorder(w)->isRecording());
    const QStringList messages = takeMessages(w.window);
    // The recorder raises exactly one box, naming the path and what happened to it.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(path) && messages[0].contains(told), qPrintable(messages[0]));
    QVERIFY(!recordingMark(w)->isVisible());

    // The terminal goes on.
    type(w.txtOut, QByteArray("c"));
    w.receive(QByteArray("d"));
    QCOMPARE(w.txtTerm->text(), kStartTerm + "abcd");
    QCOMPARE(w.board.taken, QByteArray("c"));
}

void TestSessionTools::recorderTakesBlocks_data()
{
    QTest::addColumn<SessionRecorder::Format>("format");
    QTest::newRow("received bytes, raw") << SessionRecorder::Format::ReceivedRaw;
    QTest::newRow("timeline") << SessionRecorder::Format::Timeline;
}

void TestSessionTools::recorderTakesBlocks()
{
    QFETCH(SessionRecorder::Format, format);
    // Used alone, without a window, so the block times can be set directly.
    SessionRecorder recorder;
    const QString path = file(QStringLiteral("blocks.txt"));
    QVERIFY(recorder.start(path, format));
    // Blocks 1.5 s apart, so each block gets its own time.
    const CrossedAt first = std::chrono::system_clock::now();
    recorder.record(DataDirection::Received, QByteArray("ab\x00", 3), first);
    recorder.record(DataDirection::Sent, QByteArray("xy"), first + std::chrono::milliseconds(1500));
    recorder.record(DataDirection::Received, QByteArray("z"), first + std::chrono::milliseconds(3000));
    QVERIFY(recorder.stop());

    const QByteArray recorded = readFile(path);
    if (format == SessionRecorder::Format::ReceivedRaw) {
        // The raw format keeps only the received blocks, in order.
        QCOMPARE(recorded, QByteArray("ab\x00z", 4));
        return;
    }
    // One line a byte; the bytes of a block share its time, and only they do.
    const QList<QByteArray> lines = recorded.split('\n');
    QCOMPARE(lines.size(), 7); // and the empty one after the last line end
    const QStringList rest{"RX 61 a", "RX 62 b", "RX 00 \u2400", "TX 78 x", "TX 79 y", "RX 7a z"};
    QList<QByteArray> times;
    for (int i = 0; i < rest.size(); ++i) {
        QCOMPARE(QString::fromUtf8(lines[i].mid(14)), rest[i]);
        // The first 13 characters of a line are its time.
        times << lines[i].left(13);
    }
    QCOMPARE(times[0], times[1]);
    QCOMPARE(times[1], times[2]);
    QCOMPARE(times[3], times[4]);
    // Bytes from different blocks never share a time.
    QVERIFY(times[2] != times[3]);
    QVERIFY(times[4] != times[5]);
}

void TestSessionTools::timelineShowsEachByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("shown"); // after "RX xx "
    QTest::newRow("NUL") << 0x00 << QStringLiteral("\u2400");
    QTest::newRow("CR") << 0x0d << QStringLiteral("\u240d");
    QTest::newRow("space") << 0x20 << QStringLiteral(" ");
    QTest::newRow("A") << 0x41 << QStringLiteral("A");
    QTest::newRow("DEL") << 0x7f << QStringLiteral("\u2421");
    // Bytes 0x80 to 0x9f show nothing after the space.
    QTest::newRow("0x80, no picture") << 0x80 << QString();
    QTest::newRow("0x9f, no picture") << 0x9f << QString();
    QTest::newRow("no-break space") << 0xa0 << QStringLiteral("\u00a0");
    QTest::newRow("0xe9") << 0xe9 << QStringLiteral("\u00e9");
    QTest::newRow("0xff") << 0xff << QStringLiteral("\u00ff");
}

void TestSessionTools::timelineShowsEachByte()
{
    QFETCH(int, byte);
    QFETCH(QString, shown);
    const SessionRecorder recorder;
    const QByteArray line = recorder.timelineLine(DataDirection::Received, std::uint8_t(byte), QStringLiteral("14:03:27.0512"));
    // The byte as two lowercase hex digits, padded with zero: 0x0d becomes "0d".
    const QString hex = QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    QCOMPARE(line, (QStringLiteral("14:03:27.0512 RX ") + hex + QLatin1Char(' ') + shown + QLatin1Char('\n')).toUtf8());
}

void TestSessionTools::clipboardAskedNotFetched()
{
    PortWindow w;
    QVERIFY(w.show());
    // The menu asks whether the clipboard holds text; it never fetches it.
    auto *held = new CountingMimeData(QString(64 * 1024 * 1024 + 1, u'a'));
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(held);
    for (TerminalPane *pane : {w.txtTerm, w.txtOut, w.txtIn})
        QCOMPARE(menuActions(pane).value(QStringLiteral("actionSendClipboard")), true);
    // Building the three menus only asked which formats the clipboard holds.
    QCOMPARE(held->fetched, 0);

    // Send Clipboard takes at most 64 MiB, as Send File does.
    QVERIFY(trigger(w.txtOut, "actionSendClipboard"));
    QVERIFY(!w.tools->isSending());
    // The limit applies to the text as fetched, so nothing is sent and a box gives the reason.
    checkMessage(w.window, QLatin1String("more than 64 MiB"));
    QCOMPARE(w.board.taken, QByteArray());
    // Clearing the clipboard removes the large data before the next test.
    QGuiApplication::clipboard()->clear();
}

QTEST_MAIN(TestSessionTools)
#include "test_session_tools.moc"
