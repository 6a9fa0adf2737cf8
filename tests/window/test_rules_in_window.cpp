// A rule's answer in the window: it reaches the board in the poll that fetched
// the match, before the window's event loop turns again, and never while the
// poll's channel is open.
#include "window_fixture.h"
#include "session/fetch_all_choice.h"
#include "session/rule_engine.h"
#include "session/session_tools.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QSettings>
#include <QStandardPaths>

using namespace WindowFixture;

class TestRulesInWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answerReachesTheBoardWithinThePoll_data();
    void answerReachesTheBoardWithinThePoll();
};

void TestRulesInWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_rules_in_window"));
}

void TestRulesInWindow::init()
{
    QSettings().clear();
    scriptOneBoard();
}

void TestRulesInWindow::answerReachesTheBoardWithinThePoll_data()
{
    QTest::addColumn<bool>("fetchAll");
    QTest::addColumn<int>("polls");
    QTest::newRow("fetch all: one poll") << true << 1;
    QTest::newRow("a byte a poll") << false << 3;
}

void TestRulesInWindow::answerReachesTheBoardWithinThePoll()
{
    QFETCH(bool, fetchAll);
    QFETCH(int, polls);
    Form1 form;
    QVERIFY(showStarted(form));
    form.cboConnection->setCurrentIndex(kBoardEntry);
    form.fetchAll->setOn(fetchAll);
    Rule rule;
    rule.name = QStringLiteral("prompt");
    rule.source = QStringLiteral("=> ");
    rule.sends = true;
    rule.sendContent = QStringLiteral("x");
    RuleEngine *rules = form.sessionTools->rules();
    rules->setRules({rule});
    rules->setOn(true);
    FakeQorutil &lib = FakeQorutil::instance();
    const QByteArray prompt("=> ");
    lib.toReceive.assign(prompt.cbegin(), prompt.cend());
    lib.calls.clear();

    // The polls as the timer runs them, with no turn of the event loop after.
    for (int i = 0; i < polls; ++i)
        form.tmrPoll_Tick();
    QCOMPARE(lib.received, prompt);
    QCOMPARE(lib.written, QByteArray("x"));
    QVERIFY2(lib.faults.isEmpty(), qPrintable(lib.faults.join(QLatin1Char('\n'))));
    QVERIFY(lib.openChannels.empty());
    QVERIFY(form.txtOut->text().endsWith(QLatin1Char('x')));
}

QTEST_MAIN(TestRulesInWindow)
#include "test_rules_in_window.moc"
