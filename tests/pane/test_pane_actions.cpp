// The pane's actions and the tools' that attach to it: which action a key
// reaches, from the pane and from the owner's bar, and the order the context
// menu lists them in, whatever the order they were attached.
#include "key_strokes.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

// A pane with the tools' actions attached as stand-ins; each trigger is logged.
struct Fixture
{
    TerminalPane pane;
    QLineEdit *bar = new QLineEdit;
    QStringList triggered;
    QString offered;

    Fixture()
    {
        pane.resetText(QStringLiteral("abc"));
        pane.addBottomBar(bar);
        QObject::connect(&pane, &TerminalPane::KeyPress, &pane, [this](KeyPressEventArgs &e) {
            offered += QString::fromUcs4(&e.KeyChar, 1);
            e.Handled = true;
        });
        for (QAction *own : pane.actions())
            watch(own);
    }

    QAction *attach(const QString &name, bool enabled = true)
    {
        auto *action = new QAction(name, &pane);
        action->setObjectName(name);
        action->setEnabled(enabled);
        pane.addAction(action);
        watch(action);
        return action;
    }

    void watch(QAction *action)
    {
        QObject::connect(action, &QAction::triggered, &pane, [this, action] { triggered << action->objectName(); });
    }
};

} // namespace

class TestPaneActions : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void menuOrder();
};

void TestPaneActions::keys_data()
{
    QTest::addColumn<QStringList>("attached"); // tools' actions, "-" before a name: off
    QTest::addColumn<bool>("inBar");
    QTest::addColumn<Stroke>("stroke");
    QTest::addColumn<QStringList>("triggered");
    QTest::addColumn<QString>("offered"); // typed characters the owner is asked to send

    const auto shift = Qt::ShiftModifier;
    const auto ctrl = Qt::ControlModifier;
    const QStringList tools{"actionSendBytes", "-actionQuickSend1", "-actionQuickSend3"};
    QTest::newRow("F3 finds the next") << tools << false << key(Qt::Key_F3) << QStringList{"actionFindNext"} << "";
    QTest::newRow("Shift+F3 finds the previous while quick send 3 is empty")
        << tools << false << key(Qt::Key_F3, {}, shift) << QStringList{"actionFindPrevious"} << "";
    QTest::newRow("Shift+F3 is quick send 3 once it is set")
        << QStringList{"actionQuickSend3"} << false << key(Qt::Key_F3, {}, shift) << QStringList{"actionQuickSend3"} << "";
    QTest::newRow("Shift+F1 of an empty slot does nothing, sends nothing")
        << tools << false << key(Qt::Key_F1, {}, shift) << QStringList{} << "";
    QTest::newRow("F2 opens the send bar") << tools << false << key(Qt::Key_F2) << QStringList{"actionSendBytes"} << "";
    QTest::newRow("F2 in the bar") << tools << true << key(Qt::Key_F2) << QStringList{"actionSendBytes"} << "";
    QTest::newRow("a quick send's key in the bar")
        << QStringList{"actionQuickSend1"} << true << key(Qt::Key_F1, {}, shift) << QStringList{"actionQuickSend1"} << "";
    QTest::newRow("Ctrl+Insert copies, Ctrl+C types its code")
        << tools << false << key(Qt::Key_Insert, {}, ctrl) << QStringList{} << "";
    QTest::newRow("Ctrl+A types its code; Select All has no key")
        << tools << false << key(Qt::Key_A, QStringLiteral("a"), ctrl) << QStringList{} << "\x01";
    QTest::newRow("Ctrl+= makes the text larger")
        << tools << false << key(Qt::Key_Equal, QStringLiteral("="), ctrl) << QStringList{"actionLargerText"} << "";
    QTest::newRow("keypad minus with Ctrl makes it smaller")
        << tools << false << key(Qt::Key_Minus, QStringLiteral("-"), ctrl | Qt::KeypadModifier)
        << QStringList{"actionSmallerText"} << "";
    QTest::newRow("a typed letter is only typed") << tools << false << letter('x') << QStringList{} << "x";
}

void TestPaneActions::keys()
{
    QFETCH(QStringList, attached);
    QFETCH(bool, inBar);
    QFETCH(Stroke, stroke);
    QFETCH(QStringList, triggered);
    QFETCH(QString, offered);

    Fixture f;
    for (const QString &name : std::as_const(attached))
        f.attach(name.startsWith(u'-') ? name.mid(1) : name, !name.startsWith(u'-'));
    f.pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.pane));
    QWidget *target = inBar ? static_cast<QWidget *>(f.bar) : &f.pane;
    target->setFocus();
    // A key without text as the toolkit brings it, the shortcut map asked first;
    // one with text as a real keyboard gives it.
    if (stroke.text.isEmpty())
        QTest::keyClick(target, Qt::Key(stroke.key), stroke.modifiers);
    else
        deliver(target, stroke);
    QCOMPARE(f.triggered, triggered);
    QCOMPARE(f.offered, offered);
}

void TestPaneActions::menuOrder()
{
    Fixture f;
    // Attached in another order than the menu's, one of them hidden.
    f.attach(QStringLiteral("fetchAllWaitingBytes"));
    f.attach(QStringLiteral("actionSendFile"));
    f.attach(QStringLiteral("actionStopRecording"))->setVisible(false);
    f.attach(QStringLiteral("actionSaveAs"));
    f.attach(QStringLiteral("actionRecord"));
    f.attach(QStringLiteral("actionQuickSend1")); // its key is the pane's, its entry a submenu's
    f.attach(QStringLiteral("actionUnknownToTheMenu"));

    QMenu *menu = f.pane.contextMenu();
    emit menu->aboutToShow();
    // As it shows: a separator with nothing between it and the last one collapses.
    QStringList shown;
    for (QAction *a : menu->actions()) {
        if (!a->isVisible() || (a->isSeparator() && (shown.isEmpty() || shown.last() == QLatin1String("-"))))
            continue;
        shown << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
    }
    const QStringList expected{"actionCut", "actionCopy", "actionPaste", "actionDelete", "-",
                               "actionSelectAll", "-",
                               "actionFind", "actionFindNext", "actionFindPrevious", "-",
                               "actionShowLineEnds", "actionHexView", "actionFixedWidthFont", "actionShowTimes",
                               "actionShowTimeSinceRowBefore", "actionLargerText", "actionSmallerText",
                               "actionNormalTextSize", "-",
                               "actionSaveAs", "actionRecord", "actionStopRecording", "-",
                               "actionSendFile", "-",
                               "fetchAllWaitingBytes"};
    // The hidden one keeps its place but does not show.
    QStringList visible = expected;
    visible.removeAll(QStringLiteral("actionStopRecording"));
    QCOMPARE(shown, visible);
    // The menu is made once: a second right-click finds the same entries.
    QCOMPARE(f.pane.contextMenu(), menu);
    QCOMPARE(f.pane.action(QStringLiteral("actionFindNext"))->shortcut(), QKeySequence(Qt::Key_F3));
    QCOMPARE(f.pane.action(QStringLiteral("actionQuickSend1"))->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    QVERIFY(f.pane.action(QStringLiteral("actionSelectAll"))->shortcut().isEmpty());
}

QTEST_MAIN(TestPaneActions)
#include "test_pane_actions.moc"
