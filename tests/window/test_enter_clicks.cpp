// The window's push buttons take Enter as they take Space, while focused.
#include "window_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QSignalSpy>

using namespace WindowFixture;

// Each data row shows a fresh window, focuses one named button and counts its clicked signals for
// one key press, optional auto-repeats and release; init re-runs scriptOneBoard before every row.
class TestEnterClicks : public QObject
{
    Q_OBJECT

private slots:
    void init() { scriptOneBoard(); }
    void keysClickTheFocusedButton_data();
    void keysClickTheFocusedButton();
};

void TestEnterClicks::keysClickTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("repeats"); // auto-repeated presses while the key is held
    QTest::addColumn<int>("clicks");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // Plain Enter, the keypad's Enter and Space each give one click.
    QTest::newRow("Refresh, Enter") << "btnRefresh" << int(Qt::Key_Return) << none << 0 << 1;
    QTest::newRow("Check, Enter") << "btnPoll" << int(Qt::Key_Return) << none << 0 << 1;
    QTest::newRow("Clear, Enter") << "btnClear" << int(Qt::Key_Return) << none << 0 << 1;
    QTest::newRow("Refresh, the keypad's Enter")
        << "btnRefresh" << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << 0 << 1;
    QTest::newRow("Clear, Space, as ever") << "btnClear" << int(Qt::Key_Space) << none << 0 << 1;
    // Five auto-repeated presses while Enter is held still give a single click.
    QTest::newRow("Check, Enter held: one click") << "btnPoll" << int(Qt::Key_Return) << none << 5 << 1;
    // With Ctrl or Shift, Enter must give no click at all.
    QTest::newRow("Refresh, Ctrl+Enter: none")
        << "btnRefresh" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << 0 << 0;
    QTest::newRow("Clear, Shift+Enter: none")
        << "btnClear" << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << 0;
}

void TestEnterClicks::keysClickTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, repeats);
    QFETCH(int, clicks);

    Form1 form;
    QVERIFY(showStarted(form));
    auto *target = form.findChild<QPushButton *>(button);
    QVERIFY(target);
    // Key events go to the target directly, but the button must also hold focus, which the next
    // line checks.
    target->setFocus();
    QVERIFY(target->hasFocus());
    QSignalSpy clicked(target, &QAbstractButton::clicked);

    QTest::keyPress(target, Qt::Key(key), modifiers);
    // A key held starts repeating after a pause longer than a click takes.
    if (repeats > 0)
        QTest::qWait(200);
    for (int i = 0; i < repeats; ++i) {
        // The last argument marks the event as auto-repeated, as a held key sends it.
        QKeyEvent again(QEvent::KeyPress, key, modifiers, QString(), true);
        QApplication::sendEvent(target, &again);
    }
    QTest::keyRelease(target, Qt::Key(key), modifiers);
    // A click by Enter comes once the button has shown pressed a moment.
    QTest::qWait(300);
    // The 300 ms wait lets a delayed click arrive, so a count of zero means none came.
    QCOMPARE(clicked.size(), clicks);
}

QTEST_MAIN(TestEnterClicks)
#include "test_enter_clicks.moc"
