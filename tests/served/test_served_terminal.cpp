// The whole program on a served board: the real window, the real library, and
// the reference board server, as a user meets them.

#include "reference_server.h"
#include "fake_board.h"
#include "pane_menu.h"
#include "link/status_texts.h"
#include "qorutil/wire_protocol.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

namespace {

const QString kBoard = QStringLiteral("Sim Term");
const QByteArray kGreeting(reinterpret_cast<const char *>(qorutil::wire::kGreeting.data()),
                           qsizetype(qorutil::wire::kGreeting.size()));

} // namespace

class TestServedTerminal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void echoesThroughABoardFoundByRefresh();
    void boardThatDiesFailsTheKeyPress();
    void fetchAllLeavesTheWindowFreeWhileABoardDrips();

private:
    // A window started before the board, with the board picked after "Refresh".
    void pickBoardAfterRefresh();
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<ReferenceServer> server_;
    std::unique_ptr<Form1> form_;
};

void TestServedTerminal::initTestCase()
{
    // Settings go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QSettings().clear();
}

void TestServedTerminal::init()
{
    runtime_ = std::make_unique<RuntimeFolder>();
    QVERIFY(runtime_->isValid());
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
}

void TestServedTerminal::cleanup()
{
    form_.reset();
    server_.reset();
    runtime_.reset();
    QSettings().clear();
}

void TestServedTerminal::pickBoardAfterRefresh()
{
    auto *connection = form_->findChild<QComboBox *>("cboConnection");
    QCOMPARE(connection->findText(kBoard), -1);

    server_ = startReferenceServer(kBoard);
    QVERIFY(server_);
    QTest::mouseClick(form_->findChild<QPushButton *>("btnRefresh"), Qt::LeftButton);
    const int entry = connection->findText(kBoard);
    QVERIFY(entry > 1);
    connection->setCurrentIndex(entry);
    QCOMPARE(status(), QString(StatusText::Connected));
}

void TestServedTerminal::echoesThroughABoardFoundByRefresh()
{
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;

    const QString rxBefore = pane("txtIn")->text();
    const QString txBefore = pane("txtOut")->text();
    QTest::keyClicks(pane("txtOut"), QStringLiteral("Hi!"));
    QCOMPARE(pane("txtOut")->text(), txBefore + "Hi!");

    // The receive timer fetches the echo, one byte a tick.
    QTRY_COMPARE(pane("txtIn")->text(), rxBefore + "Hi!");
    QVERIFY2(status().startsWith("Received RX: 0x21 ("), qPrintable(status()));
}

void TestServedTerminal::boardThatDiesFailsTheKeyPress()
{
    pickBoardAfterRefresh();
    if (QTest::currentTestFailed())
        return;
    server_->kill();

    // The key press says why its byte was not sent, and the pane does not take it.
    const QString txBefore = pane("txtOut")->text();
    QTest::keyClick(pane("txtOut"), 'x');
    QCOMPARE(status(), QString(StatusText::ConnectionError));
    QCOMPARE(pane("txtOut")->text(), txBefore);

    // The board comes back under the same name: the same entry works again.
    server_ = startReferenceServer(kBoard);
    QVERIFY(server_);
    QTest::keyClick(pane("txtOut"), 'y');
    QCOMPARE(pane("txtOut")->text(), txBefore + "y");
}

// A board that sends its block reply a byte every 200 ms, each poll "Fetch All
// Waiting Bytes" on: the poll gives up within its share of the interval, as on a
// board that does not answer, and the window goes on handling its events.
void TestServedTerminal::fetchAllLeavesTheWindowFreeWhileABoardDrips()
{
    FakeBoard board(runtime_->boards(), QStringLiteral("Dripping.board"), kGreeting, false,
                    FakeBoard::Reply::BlockDrips);
    QVERIFY(board.isListening());
    QTest::mouseClick(form_->findChild<QPushButton *>("btnRefresh"), Qt::LeftButton);
    auto *connection = form_->findChild<QComboBox *>("cboConnection");
    const int entry = connection->findText(QStringLiteral("Dripping"));
    QVERIFY(entry > 1);
    QAction *fetchAll = PaneMenu::shownAction(pane("txtIn"), QStringLiteral("fetchAllWaitingBytes"));
    QVERIFY(fetchAll);
    fetchAll->setChecked(true);
    connection->setCurrentIndex(entry);
    QCOMPARE(status(), QString(StatusText::Connected));

    // The longest the event loop went unserved while the receive timer polls.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(1);
    connect(&probe, &QTimer::timeout, this, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    probe.start();
    QTest::qWait(1000);
    probe.stop();

    // The board greets with our version: its block reads are long ones.
    const qsizetype blockReads = board.requests().count(char(qorutil::wire::kOpReadLong));
    qInfo("%lld block reads asked in a second; the event loop waited %lld ms at most", qint64(blockReads), longest);
    // Polls kept coming, each giving up on the board's reply.
    QVERIFY2(blockReads >= 3, board.requests().constData());
    QCOMPARE(status(), QString(StatusText::DataTransferError));
    // A poll's share (4 ms) and the 25 ms a block request gets, with room for a busy
    // machine; far from the 250 ms the library would wait for a reply.
    QVERIFY2(longest < 125, qPrintable(QStringLiteral("the window waited %1 ms").arg(longest)));
}

QTEST_MAIN(TestServedTerminal)
#include "test_served_terminal.moc"
