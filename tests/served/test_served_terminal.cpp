// The whole program on a served board: the real window, the real library, and
// the reference board server, as a user meets them.

#include "reference_server.h"
#include "link/status_texts.h"
#include "window/form1.h"
#include "pane/terminal_pane.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kBoard = QStringLiteral("Sim Term");

} // namespace

class TestServedTerminal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void echoesThroughABoardFoundByRefresh();
    void boardThatDiesFailsTheKeyPress();

private:
    // A window started before the board, with the board picked after "Refresh".
    void pickBoardAfterRefresh();
    QString status() const { return form_->findChild<QLabel *>("lblStatus")->text(); }
    TerminalPane *pane(const char *name) const { return form_->findChild<TerminalPane *>(name); }

    std::unique_ptr<RuntimeFolder> runtime_;
    std::unique_ptr<ReferenceServer> server_;
    std::unique_ptr<Form1> form_;
};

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

QTEST_MAIN(TestServedTerminal)
#include "test_served_terminal.moc"
