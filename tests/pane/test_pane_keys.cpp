// What a key press with Ctrl offers as typed characters, on the keyboard layouts
// the platform describes: the key's own text, and the Latin letter the platform
// names the key by (QKeyEvent::key()) where the layout has no Latin letters.
#include "key_strokes.h"
#include "pane/terminal_pane.h"

#include <QTest>

class TestPaneKeys : public QObject
{
    Q_OBJECT

private slots:
    void ctrlLetters_data();
    void ctrlLetters();
};

void TestPaneKeys::ctrlLetters_data()
{
    QTest::addColumn<Stroke>("stroke");
    QTest::addColumn<QString>("offered");

    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const QString code1 = QStringLiteral("\x01");
    // Latin layouts: X11 gives the control code, other platforms and QTest the letter.
    QTest::newRow("Latin Ctrl+A, code") << key(Qt::Key_A, code1, ctrl) << code1;
    QTest::newRow("Latin Ctrl+A, letter") << key(Qt::Key_A, QStringLiteral("a"), ctrl) << code1;
    QTest::newRow("Latin Ctrl+Shift+Z, letter") << key(Qt::Key_Z, QStringLiteral("Z"), ctrl | Qt::ShiftModifier)
                                                << QStringLiteral("\x1a");
    // Russian layout: the key of A carries ф, and the platform names it Key_A.
    QTest::newRow("Cyrillic Ctrl+\u0444 on the A key") << key(Qt::Key_A, QStringLiteral("\u0444"), ctrl) << code1;
    QTest::newRow("Cyrillic Ctrl+Shift+\u0424 on the A key")
        << key(Qt::Key_A, QStringLiteral("\u0424"), ctrl | Qt::ShiftModifier) << code1;
    QTest::newRow("Cyrillic Ctrl+\u0441 on the C key") << key(Qt::Key_C, QStringLiteral("\u0441"), ctrl)
                                                      << QStringLiteral("\x03");
    QTest::newRow("Cyrillic Ctrl+\u0445 on the [ key is no letter")
        << key(Qt::Key_BracketLeft, QStringLiteral("\u0445"), ctrl) << QString();
    QTest::newRow("Greek Ctrl+\u03b1 on the A key") << key(Qt::Key_A, QStringLiteral("\u03b1"), ctrl) << code1;
    QTest::newRow("Ctrl+A without text") << key(Qt::Key_A, QString(), ctrl) << code1;
    // Where the platform gives no Latin letter for the key, Ctrl with it produces nothing.
    QTest::newRow("Cyrillic Ctrl+\u0444, no Latin key") << key(0x0424, QStringLiteral("\u0444"), ctrl) << QString();
    QTest::newRow("Ctrl+\u00e9, no control code") << key(Qt::Key_Eacute, QStringLiteral("\u00e9"), ctrl) << QString();
    // Without Ctrl the layout's letter is typed; with Alt too it is a shortcut.
    QTest::newRow("Cyrillic \u0444 alone") << key(Qt::Key_A, QStringLiteral("\u0444")) << QStringLiteral("\u0444");
    QTest::newRow("Ctrl+digit") << key(Qt::Key_1, QStringLiteral("1"), ctrl) << QString();
    QTest::newRow("Ctrl+Alt+\u0444") << key(Qt::Key_A, QStringLiteral("\u0444"), ctrl | Qt::AltModifier)
                                    << QStringLiteral("\u0444");
}

void TestPaneKeys::ctrlLetters()
{
    QFETCH(Stroke, stroke);
    QFETCH(QString, offered);

    TerminalPane pane;
    pane.setReadOnly(true);
    QString got;
    connect(&pane, &TerminalPane::KeyPress, this, [&got](KeyPressEventArgs &e) {
        got += QString::fromUcs4(&e.KeyChar, 1);
        e.Handled = true;
    });
    deliver(&pane, stroke);
    QCOMPARE(got, offered);
}

QTEST_MAIN(TestPaneKeys)
#include "test_pane_keys.moc"
