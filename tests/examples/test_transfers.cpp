// File transfers through the real window and library, against lrzsz on the far
// end of a pseudo-terminal that talvoren-uart-bridge serves: XMODEM, YMODEM
// and ZMODEM both ways with the file identical, a Cancel whose cancel sequence
// ends the far tool, a board that vanishes mid-transfer, keys typed meanwhile,
// and Run Program with a program that fails.

#include "far_tool.h"
#include "pane_menu.h"
#include "reference_server.h"
#include "serial_line.h"
#include "link/qorutil.h"
#include "link/status_texts.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"
#include "session/rule_engine.h"
#include "session/session_tools.h"
#include "session/transfer_progress.h"
#include "session/transfer_tools.h"
#include "window/form1.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const QString kBoard = QStringLiteral("Transfer board");
using Kind = TransferSession::Kind;
using Direction = TransferSession::Direction;
using End = TransferSession::End;

enum class Fate { Completes, Cancelled, BoardVanishes };

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator generator(26);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

QString lrzsz(const char *tool)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(tool));
}

// What the window's side asks, as the menu names it.
QString actionOf(Kind kind, Direction direction)
{
    if (direction == Direction::Send)
        return kind == Kind::Xmodem ? PaneActions::SendXmodem : kind == Kind::Ymodem ? PaneActions::SendYmodem : PaneActions::SendZmodem;
    return kind == Kind::Xmodem ? PaneActions::ReceiveXmodem : kind == Kind::Ymodem ? PaneActions::ReceiveYmodem : PaneActions::ReceiveZmodem;
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Direction)
Q_DECLARE_METATYPE(Fate)

class TestTransfers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transfers_data();
    void transfers();
    void keysHeldBackAndCancelReachesBoard();
    void runProgram_data();
    void runProgram();
    void ruleFeedsLoady();

private:
    void startWindow();
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }
    SessionTools *tools() const { return form_->findChild<SessionTools *>("sessionTools"); }
    TransferTools *transferTools() const { return form_->findChild<TransferTools *>("transferTools"); }
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    // Bytes the window wrote to the line while no far tool reads it.
    QByteArray lineBytes(int waitMs);

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<SerialLine> line_;
    std::unique_ptr<ReferenceServer> bridge_;
    std::unique_ptr<Form1> form_;
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestTransfers::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_transfers"));
    if (lrzsz("sz").isEmpty())
        QSKIP("lrzsz is not installed (./dev.sh installs it)");
}

void TestTransfers::init()
{
    QSettings().clear();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("near")));
    QVERIFY(QDir(dir_->path()).mkpath(QStringLiteral("far")));
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    line_ = std::make_unique<SerialLine>();
    QVERIFY(!line_->port().isEmpty());
    bridge_ = startBoardServer(QStringLiteral(TALVOREN_UART_BRIDGE),
                               {line_->port(), QStringLiteral("--baud"), QStringLiteral("115200"),
                                QStringLiteral("--name"), kBoard});
    QVERIFY(bridge_);
    startWindow();
}

void TestTransfers::cleanup()
{
    form_.reset();
    QorTerm();
    bridge_.reset();
    line_.reset();
    runtime_.reset();
    dir_.reset();
}

void TestTransfers::startWindow()
{
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    auto *connection = form_->findChild<QComboBox *>("cboConnection");
    QTest::mouseClick(form_->findChild<QPushButton *>("btnRefresh"), Qt::LeftButton);
    const int entry = connection->findText(kBoard);
    QVERIFY(entry > 1);
    connection->setCurrentIndex(entry);
    QCOMPARE(status(), QString(StatusText::Connected));
    // Left as a new user finds them: one byte a poll every 10 ms. A transfer
    // reads every waiting byte whatever these say.
}

QByteArray TestTransfers::lineBytes(int waitMs)
{
    QByteArray bytes;
    const int fd = line_->fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < waitMs) {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        QTest::qWait(5);
    }
    return bytes;
}

void TestTransfers::transfers_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<Direction>("direction");
    QTest::addColumn<Fate>("fate");
    QTest::addColumn<qsizetype>("size");
    // A whole number of 1 KiB blocks: XMODEM pads the last one and names no length.
    constexpr qsizetype kSize = 96 * 1024;
    for (const Kind kind : {Kind::Xmodem, Kind::Ymodem, Kind::Zmodem}) {
        const char *name = kind == Kind::Xmodem ? "XMODEM" : kind == Kind::Ymodem ? "YMODEM" : "ZMODEM";
        QTest::addRow("%s send", name) << kind << Direction::Send << Fate::Completes << kSize;
        QTest::addRow("%s receive", name) << kind << Direction::Receive << Fate::Completes << kSize;
    }
    // Large enough to be running when the test steps in.
    constexpr qsizetype kLarge = 8 * 1024 * 1024;
    QTest::newRow("YMODEM send cancelled") << Kind::Ymodem << Direction::Send << Fate::Cancelled << kLarge;
    QTest::newRow("ZMODEM receive cancelled") << Kind::Zmodem << Direction::Receive << Fate::Cancelled << kLarge;
    QTest::newRow("ZMODEM send, board vanishes") << Kind::Zmodem << Direction::Send << Fate::BoardVanishes << kLarge;
    QTest::newRow("YMODEM receive, board vanishes") << Kind::Ymodem << Direction::Receive << Fate::BoardVanishes << kLarge;
}

void TestTransfers::transfers()
{
    QFETCH(Kind, kind);
    QFETCH(Direction, direction);
    QFETCH(Fate, fate);
    QFETCH(qsizetype, size);

    const QByteArray content = randomBytes(size);
    const QString nearDir = dir_->filePath(QStringLiteral("near"));
    const QString farDir = dir_->filePath(QStringLiteral("far"));
    const QString name = QStringLiteral("image.bin");
    const QString source = (direction == Direction::Send ? nearDir : farDir) + QLatin1Char('/') + name;
    const QString target = (direction == Direction::Send ? farDir : nearDir) + QLatin1Char('/') + name;
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), size);
    }

    // The far end's tool: the receiving one for a send, and the other way round.
    QStringList far;
    if (direction == Direction::Send) {
        far = kind == Kind::Xmodem ? QStringList{lrzsz("rx"), QStringLiteral("-c"), QStringLiteral("-b"), name}
            : kind == Kind::Ymodem ? QStringList{lrzsz("rb"), QStringLiteral("-b")}
                                   : QStringList{lrzsz("rz"), QStringLiteral("-b")};
    } else {
        far = kind == Kind::Xmodem ? QStringList{lrzsz("sx"), QStringLiteral("-k"), QStringLiteral("-b"), name}
            : kind == Kind::Ymodem ? QStringList{lrzsz("sb"), QStringLiteral("-k"), QStringLiteral("-b"), name}
                                   : QStringList{lrzsz("sz"), QStringLiteral("-b"), name};
    }
    far.insert(1, QStringLiteral("-vv"));
    FarTool farTool(line_->fd(), far, farDir, dir_->filePath(QStringLiteral("far-errors.txt")));
    QVERIFY(farTool.started());

    // Through the menu, the file dialog answered in the user's place.
    const QString answer = direction == Direction::Send ? source : kind == Kind::Xmodem ? target : nearDir;
    transferTools()->askForFile_ = [answer](QWidget *, const SessionDialogs::FileQuestion &,
                                            const SessionDialogs::FileAnswer &give) { give(answer, 0); };
    const TransferSession *transfer = tools()->transfer();
    QSignalSpy ended(transfer, &TransferSession::finished);
    QVERIFY(PaneMenu::trigger(pane("txtOut"), actionOf(kind, direction)));
    QVERIFY(tools()->isTransferring());
    const qint64 child = transfer->childId();
    QVERIFY(child > 0);

    if (fate != Fate::Completes) {
        // Under way both ways before the test steps in.
        QTRY_VERIFY_WITH_TIMEOUT(transfer->bytesToBoard() + transfer->bytesFromBoard() > 256 * 1024 || !ended.isEmpty(),
                                 60000);
        QVERIFY2(ended.isEmpty(), qPrintable(ended.isEmpty() ? QString() : ended.first().at(1).toString()));
        if (fate == Fate::Cancelled) {
            auto *progress = form_->findChild<TransferProgress *>("transferProgress");
            QVERIFY(progress);
            QTest::mouseClick(progress->findChild<QPushButton *>("btnCancel"), Qt::LeftButton);
        } else {
            bridge_->kill();
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 120000);
    const auto end = ended.first().at(0).value<End>();
    const QString text = ended.first().at(1).toString();
    QVERIFY(!tools()->isTransferring());
    // The child is gone: no process has its id any more (it was reaped).
    QVERIFY(transfer->childId() == 0);
    QCOMPARE(::kill(pid_t(child), 0), -1);
    auto *progress = form_->findChild<TransferProgress *>("transferProgress");
    QVERIFY(progress);
    QCOMPARE(progress->outcomeText(), text);
    QVERIFY2(!progress->toolText().isEmpty(), "the tool's own progress lines show");

    switch (fate) {
    case Fate::Completes: {
        QVERIFY2(end == End::Done, qPrintable(text));
        QCOMPARE(text, QStringLiteral("Done."));
        QTRY_VERIFY_WITH_TIMEOUT(farTool.ended(), 30000);
        QVERIFY2(farTool.exitCode() == 0, farTool.errors().constData());
        QFile file(target);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(target));
        const QByteArray got = file.readAll();
        QCOMPARE(got.size(), content.size());
        QVERIFY(got == content);
        // The panes showed the bytes that crossed, as any send.
        QVERIFY(pane("txtOut")->text().size() >= (direction == Direction::Send ? size : 0));
        QVERIFY(pane("txtIn")->text().size() >= (direction == Direction::Receive ? size : 0));
        break;
    }
    case Fate::Cancelled:
        QVERIFY2(end == End::Cancelled, qPrintable(text));
        QVERIFY(text.startsWith(QStringLiteral("Cancelled.")));
        // The child's cancel sequence reached the far tool, which gave up: at
        // once between blocks; a cancel that lands inside a block is read as
        // its payload, and the far tool gives up after its retries (about 50 s).
        QTRY_VERIFY_WITH_TIMEOUT(farTool.ended(), 120000);
        QVERIFY2(farTool.exitCode() != 0, farTool.errors().constData());
        break;
    case Fate::BoardVanishes:
        QVERIFY2(end == End::BoardFailed, qPrintable(text));
        QVERIFY2(text.startsWith(QStringLiteral("Stopped, the board failed: ")), qPrintable(text));
        break;
    }
}

void TestTransfers::keysHeldBackAndCancelReachesBoard()
{
    // sb waits for the board's first 'C'; nothing answers on the far end.
    const QString source = dir_->filePath(QStringLiteral("near/boot.img"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(randomBytes(4096));
    }
    QString problem;
    QVERIFY2(tools()->startTransfer({Kind::Ymodem, Direction::Send, source, {}}, &problem), qPrintable(problem));
    QSignalSpy ended(tools()->transfer(), &TransferSession::finished);
    lineBytes(100);

    // A typed key would break into the protocol: held back, and the status line says why.
    const int sentShown = int(pane("txtOut")->text().size());
    pane("txtTerm")->setFocus();
    QTest::keyClick(pane("txtTerm"), Qt::Key_X);
    QCOMPARE(status(), QString(StatusText::TransferRunning));
    QVERIFY(!lineBytes(200).contains('x'));
    QCOMPARE(int(pane("txtOut")->text().size()), sentShown);
    // Sends wait as well.
    QVERIFY(!tools()->startSend("y", QStringLiteral("y"), 0));

    // Cancel: sb's cancel sequence (CAN bytes) reaches the board's line.
    tools()->cancelTransfer();
    QByteArray cancelled;
    QTRY_VERIFY_WITH_TIMEOUT((cancelled += lineBytes(20)).contains("\x18\x18\x18\x18\x18"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 10000);
    QCOMPARE(ended.first().at(0).value<End>(), End::Cancelled);

    // Afterwards a key goes as before.
    QTest::keyClick(pane("txtTerm"), Qt::Key_Z);
    QVERIFY(status().startsWith(StatusText::SentPrefix));
    QTRY_VERIFY_WITH_TIMEOUT((cancelled += lineBytes(20)).endsWith('z'), 5000);
}

void TestTransfers::runProgram_data()
{
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<End>("end");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QByteArray>("onTheLine");
    QTest::newRow("fails with 3") << QStringLiteral("/bin/sh -c 'printf \"flash %s\" \"$0\"; exit 3' board")
                                  << End::ToolFailed << QStringLiteral("Failed: sh ended with exit status 3.")
                                  << QByteArray("flash board");
    QTest::newRow("succeeds") << QStringLiteral("/bin/echo hello 'board one'") << End::Done
                              << QStringLiteral("Done. echo ended with exit status 0.")
                              << QByteArray("hello board one\n");
    QTest::newRow("not found") << QStringLiteral("/nonexistent/flasher --go") << End::ToolFailed
                               << QStringLiteral("Failed: /nonexistent/flasher could not start") << QByteArray();
}

void TestTransfers::runProgram()
{
    QFETCH(QString, commandLine);
    QFETCH(End, end);
    QFETCH(QString, told);
    QFETCH(QByteArray, onTheLine);
    QStringList offered;
    transferTools()->askForCommand_ = [&offered, commandLine](QWidget *, const QStringList &history,
                                                               const TransferTools::CommandAnswer &answer) {
        offered = history;
        answer(commandLine);
    };
    QSignalSpy ended(tools()->transfer(), &TransferSession::finished);
    QVERIFY(PaneMenu::trigger(pane("txtTerm"), PaneActions::RunProgram));
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 30000);
    QCOMPARE(ended.first().at(0).value<End>(), end);
    QVERIFY2(ended.first().at(1).toString().startsWith(told), qPrintable(ended.first().at(1).toString()));
    QCOMPARE(lineBytes(300), onTheLine);
    // Kept for next time, offered newest first.
    QVERIFY(PaneMenu::trigger(pane("txtTerm"), PaneActions::RunProgram));
    QCOMPARE(offered.value(0), commandLine);
}

void TestTransfers::ruleFeedsLoady()
{
    // U-Boot's loady: a line that says it is ready, then the YMODEM receiver.
    const QByteArray content = randomBytes(40000);
    const QString source = dir_->filePath(QStringLiteral("near/u-boot.img"));
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }
    Rule rule;
    rule.source = QStringLiteral("## Ready for binary (ymodem) download");
    rule.often = RuleMatcher::Repeat::Once;
    rule.transfer = Rule::Transfer::Ymodem;
    rule.transferFile = source;
    tools()->rules()->setRules({rule});
    tools()->rules()->setOn(true);
    QSignalSpy ended(tools()->transfer(), &TransferSession::finished);

    const QString farDir = dir_->filePath(QStringLiteral("far"));
    FarTool farTool(line_->fd(),
                    {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                     QStringLiteral("printf '## Ready for binary (ymodem) download to 0x82000000 at 115200 bps...\\r\\n'; "
                                    "exec %1 -vv -b").arg(lrzsz("rb"))},
                    farDir, dir_->filePath(QStringLiteral("far-errors.txt")));
    QVERIFY(farTool.started());
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
    QVERIFY2(ended.first().at(0).value<End>() == End::Done, qPrintable(ended.first().at(1).toString()));
    QTRY_VERIFY_WITH_TIMEOUT(farTool.ended(), 30000);
    QVERIFY2(farTool.exitCode() == 0, farTool.errors().constData());
    QFile got(farDir + QStringLiteral("/u-boot.img"));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QVERIFY(got.readAll() == content);
    // A once-rule: it switched itself off, and starts no second transfer.
    QVERIFY(!tools()->rules()->rules().at(0).on);
}

QTEST_MAIN(TestTransfers)
#include "test_transfers.moc"
