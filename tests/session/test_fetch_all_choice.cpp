// Fetch-all's choice on bare panes, no window: its entry in every pane, kept
// between starts, and the hint for a board that keeps bytes waiting poll after
// poll, which comes once and, once used or closed, never again.
#include "pane_menu.h"
#include "session/fetch_all_choice.h"
#include "pane/terminal_pane.h"

#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

struct Panes
{
    QWidget window;
    TerminalPane *term = new TerminalPane(&window);
    TerminalPane *out = new TerminalPane(&window);
    TerminalPane *in = new TerminalPane(&window);
    std::unique_ptr<FetchAllChoice> choice;

    Panes()
    {
        in->resize(400, 300);
        start();
        window.show();
    }

    void start()
    {
        choice = std::make_unique<FetchAllChoice>(QList<TerminalPane *>{term, out, in}, in, nullptr);
        choice->setHintAfter(std::chrono::milliseconds(0));
    }

    // Polls in a row that each took a byte, or none.
    void polls(int count, bool aByte = true)
    {
        for (int i = 0; i < count; ++i)
            choice->pollTook(aByte);
    }

    QWidget *hintButton(const char *name) const { return in->findChild<QWidget *>(QLatin1String(name)); }
};

} // namespace

class TestFetchAllChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QSettings().clear(); }

    void entryInEveryPaneAndKept();
    void hintComes_data();
    void hintComes();
    void hintGoesForGood_data();
    void hintGoesForGood();
};

void TestFetchAllChoice::entryInEveryPaneAndKept()
{
    {
        Panes p;
        for (TerminalPane *pane : {p.term, p.out, p.in}) {
            QAction *entry = PaneMenu::shownAction(pane, QStringLiteral("fetchAllWaitingBytes"));
            QVERIFY(entry && entry->isCheckable() && !entry->isChecked());
        }
        QVERIFY(PaneMenu::trigger(p.out, QStringLiteral("fetchAllWaitingBytes")));
        QVERIFY(p.choice->isOn());
        QVERIFY(PaneMenu::shownAction(p.in, QStringLiteral("fetchAllWaitingBytes"))->isChecked());
    }
    Panes again;
    QVERIFY(again.choice->isOn());
    QVERIFY(PaneMenu::shownAction(again.term, QStringLiteral("fetchAllWaitingBytes"))->isChecked());
}

void TestFetchAllChoice::hintComes_data()
{
    QTest::addColumn<QList<int>>("runs"); // polls with a byte, then one without, in turn; the last run ends open
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("shown");

    const int n = FetchAllChoice::kHintPolls;
    QTest::newRow("a byte every poll") << QList<int>{n} << false << true;
    QTest::newRow("one poll short") << QList<int>{n - 1} << false << false;
    QTest::newRow("a poll with nothing starts the count again") << QList<int>{n - 1, n - 1} << false << false;
    QTest::newRow("fetch-all already on") << QList<int>{n} << true << false;
}

void TestFetchAllChoice::hintComes()
{
    QFETCH(QList<int>, runs);
    QFETCH(bool, on);
    QFETCH(bool, shown);

    Panes p;
    p.choice->setOn(on);
    const QRect rowsBefore = p.in->viewport()->geometry();
    for (qsizetype i = 0; i < runs.size(); ++i) {
        p.polls(runs[i]);
        if (i + 1 < runs.size())
            p.polls(1, false);
    }
    QCOMPARE(p.choice->isHintShown(), shown);
    if (shown) {
        // Along the receive pane's bottom edge, the rows ending above it.
        const QWidget *hint = p.in->findChild<QWidget *>(QStringLiteral("fetchAllHint"));
        QVERIFY(hint && hint->isVisible());
        QCOMPARE(p.in->viewport()->geometry().bottom() + 1, hint->geometry().top());
        QVERIFY(p.in->viewport()->height() < rowsBefore.height());
    }
}

void TestFetchAllChoice::hintGoesForGood_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("on");
    QTest::newRow("its button") << "fetchAllHintFetch" << true;
    QTest::newRow("closed") << "fetchAllHintClose" << false;
    QTest::newRow("the menu's entry") << "menu" << true;
}

void TestFetchAllChoice::hintGoesForGood()
{
    QFETCH(QString, how);
    QFETCH(bool, on);

    Panes p;
    const int rowsHeight = p.in->viewport()->height();
    p.polls(FetchAllChoice::kHintPolls);
    QVERIFY(p.choice->isHintShown());
    if (how == QLatin1String("menu"))
        QVERIFY(PaneMenu::trigger(p.term, QStringLiteral("fetchAllWaitingBytes")));
    else
        QTest::mouseClick(p.in->findChild<QAbstractButton *>(how), Qt::LeftButton);
    QCOMPARE(p.choice->isOn(), on);
    QVERIFY(!p.choice->isHintShown());
    QTRY_COMPARE(p.in->viewport()->height(), rowsHeight);

    // Not again in this run, nor in the next, even with fetch-all turned off.
    p.choice->setOn(false);
    p.polls(3 * FetchAllChoice::kHintPolls);
    QVERIFY(!p.choice->isHintShown());
    p.start();
    p.polls(3 * FetchAllChoice::kHintPolls);
    QVERIFY(!p.choice->isHintShown());
}

QTEST_MAIN(TestFetchAllChoice)
#include "test_fetch_all_choice.moc"
