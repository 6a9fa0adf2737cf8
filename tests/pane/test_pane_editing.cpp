// A terminal pane on its own, as a user edits it: keys and mouse against the
// text, caret and selection; appends while the user is somewhere else; wrap and
// scrolling at a resize; what screen readers see.
#include "pane/terminal_pane.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace {

// A shown pane whose owner lets every character through and counts them.
struct PaneFixture
{
    std::unique_ptr<TerminalPane> pane = std::make_unique<TerminalPane>();
    QString offered;

    explicit PaneFixture(QSize size = QSize(240, 120))
    {
        QObject::connect(pane.get(), &TerminalPane::KeyPress, [this](KeyPressEventArgs &e) {
            offered += QString::fromUcs4(&e.KeyChar, 1);
        });
        pane->resize(size);
        pane->show();
    }

    // The middle of character `offset`'s left half, where a click puts the caret before it.
    QPoint pointAt(qsizetype offset) const
    {
        const QRect r = pane->characterRect(offset);
        return QPoint(r.left() + 1, r.center().y());
    }

    bool triggerMenu(const QString &text)
    {
        QMenu *menu = pane->contextMenu();
        emit menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->text().remove(u'&') == text && action->isEnabled()) {
                action->trigger();
                return true;
            }
        }
        return false;
    }

    // One step of the little script the editing table is written in.
    bool run(const QString &step)
    {
        const QString kind = step.section(u':', 0, 0);
        const QString arg = step.section(u':', 1);
        QWidget *view = pane->viewport();
        if (kind == QLatin1String("type")) {
            QTest::keyClicks(pane.get(), arg);
        } else if (kind == QLatin1String("key")) {
            const QKeyCombination k = QKeySequence::fromString(arg)[0];
            QTest::keyClick(pane.get(), k.key(), k.keyboardModifiers());
        } else if (kind == QLatin1String("click") || kind == QLatin1String("shift-click")) {
            const auto mods = kind == QLatin1String("click") ? Qt::NoModifier : Qt::ShiftModifier;
            QTest::mouseClick(view, Qt::LeftButton, mods, pointAt(arg.toInt()));
        } else if (kind == QLatin1String("dclick")) {
            QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, pointAt(arg.toInt()));
        } else if (kind == QLatin1String("drag")) {
            const QPoint from = pointAt(arg.section(u'-', 0, 0).toInt());
            const QPoint to = pointAt(arg.section(u'-', 1, 1).toInt());
            QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
            QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(view, &move);
            QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
        } else if (kind == QLatin1String("menu")) {
            return triggerMenu(arg);
        } else if (kind == QLatin1String("clipboard")) {
            QGuiApplication::clipboard()->setText(arg);
        } else {
            return false;
        }
        return true;
    }
};

const QString kPictureCR = QStringLiteral("\u240d");
const QString kPictureLF = QStringLiteral("\u240a");

} // namespace

class TestPaneEditing : public QObject
{
    Q_OBJECT

private slots:
    void editing_data();
    void editing();
    void appendsLandAtTheEnd_data();
    void appendsLandAtTheEnd();
    void wrapAndFollowAtResize_data();
    void wrapAndFollowAtResize();
    void endOfAWrappedRow();
    void accessibleText_data();
    void accessibleText();
    void controlBytesLookApart_data();
    void controlBytesLookApart();
};

void TestPaneEditing::editing_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("offered"); // what reached the owner through KeyPress

    // Every row starts from "abc def", a line break and "ghi", the caret at the end (11).
    QTest::newRow("typing at the end") << false << QStringList{"type:xy"} << "abc def\nghixy" << 13 << 13 << "xy";
    QTest::newRow("Home goes to the row start") << false << QStringList{"key:Home", "type:x"} << "abc def\nxghi" << 9 << 9 << "x";
    QTest::newRow("Ctrl+Home goes to the start") << false << QStringList{"key:Ctrl+Home", "type:x"} << "xabc def\nghi" << 1 << 1 << "x";
    QTest::newRow("Left twice, Backspace") << false << QStringList{"key:Left", "key:Left", "key:Backspace"} << "abc def\nhi" << 8 << 8 << "\b";
    QTest::newRow("Enter splits the line") << false << QStringList{"key:Ctrl+Home", "key:Right", "key:Right", "key:Right", "key:Return"}
                                           << "abc\n def\nghi" << 4 << 4 << "\r";
    // The box acts on the character a key gives, so the control codes of Enter
    // and Backspace act as those keys do, whichever key typed them.
    QTest::newRow("Ctrl+M is Enter") << false << QStringList{"key:Ctrl+M"} << "abc def\nghi\n" << 12 << 12 << "\r";
    QTest::newRow("Ctrl+H is Backspace") << false << QStringList{"key:Ctrl+H"} << "abc def\ngh" << 10 << 10 << "\b";
    QTest::newRow("Backspace at a line start joins") << false << QStringList{"key:Home", "key:Backspace"} << "abc defghi" << 7 << 7 << "\b";
    QTest::newRow("Delete is the box's own") << false << QStringList{"key:Ctrl+Home", "key:Del"} << "bc def\nghi" << 0 << 0 << "";
    QTest::newRow("Delete at the end does nothing") << false << QStringList{"key:Del"} << "abc def\nghi" << 11 << 11 << "";
    QTest::newRow("Down keeps the column") << false << QStringList{"key:Ctrl+Home", "key:Down"} << "abc def\nghi" << 8 << 8 << "";
    QTest::newRow("Up then End") << false << QStringList{"key:Up", "key:End"} << "abc def\nghi" << 7 << 7 << "";
    QTest::newRow("Down from the first line") << false << QStringList{"key:Ctrl+Home", "key:Right", "key:Down"} << "abc def\nghi" << 9 << 9 << "";
    QTest::newRow("Ctrl+Right to the next word") << false << QStringList{"key:Ctrl+Home", "key:Ctrl+Right"} << "abc def\nghi" << 4 << 4 << "";
    QTest::newRow("Ctrl+Shift+Left selects a word") << false << QStringList{"key:Ctrl+Shift+Left"} << "abc def\nghi" << 11 << 8 << "";
    QTest::newRow("Shift+Left twice, typing replaces") << false << QStringList{"key:Shift+Left", "key:Shift+Left", "type:x"} << "abc def\ngx" << 10 << 10 << "x";
    QTest::newRow("Shift+Home, Delete") << false << QStringList{"key:Shift+Home", "key:Del"} << "abc def\n" << 8 << 8 << "";
    QTest::newRow("Shift+PgUp selects to the top") << false << QStringList{"key:Shift+PgUp", "key:Shift+Home"} << "abc def\nghi" << 11 << 0 << "";
    QTest::newRow("Left ends a selection at its start") << false << QStringList{"key:Shift+Left", "key:Shift+Left", "key:Left"} << "abc def\nghi" << 9 << 9 << "";
    QTest::newRow("select all, Backspace") << false << QStringList{"key:Ctrl+A", "key:Backspace"} << "" << 0 << 0 << "\x01\b";
    QTest::newRow("click places the caret") << false << QStringList{"click:2", "type:x"} << "abxc def\nghi" << 3 << 3 << "x";
    QTest::newRow("click, Shift+click selects") << false << QStringList{"click:2", "shift-click:6", "key:Del"} << "abf\nghi" << 2 << 2 << "";
    QTest::newRow("drag selects, typing replaces") << false << QStringList{"drag:0-3", "type:Z"} << "Z def\nghi" << 1 << 1 << "Z";
    QTest::newRow("drag across the line break") << false << QStringList{"drag:5-9"} << "abc def\nghi" << 5 << 9 << "";
    QTest::newRow("double click selects a word") << false << QStringList{"dclick:5"} << "abc def\nghi" << 4 << 7 << "";
    // The box's own paste and cut are never offered to the owner, so never sent.
    QTest::newRow("paste at the caret") << false << QStringList{"clipboard:p\nq", "key:Ctrl+Home", "menu:Paste"} << "p\nqabc def\nghi" << 3 << 3 << "";
    QTest::newRow("paste leaves out what has no byte") << false << QStringList{"clipboard:a\u20acb\u00e9", "menu:Paste"} << "abc def\nghiab\u00e9" << 14 << 14 << "";
    QTest::newRow("paste keeps control codes") << false << QStringList{"clipboard:\r\x01", "menu:Paste"} << "abc def\nghi\r\x01" << 13 << 13 << "";
    QTest::newRow("cut") << false << QStringList{"key:Shift+Home", "menu:Cut", "key:Ctrl+Home", "menu:Paste"} << "ghiabc def\n" << 3 << 3 << "";
    QTest::newRow("menu Select All then Delete") << false << QStringList{"menu:Select All", "menu:Delete"} << "" << 0 << 0 << "";

    // Read-only: the caret moves and selects, nothing edits; typing is still offered.
    QTest::newRow("read-only: typing") << true << QStringList{"type:x", "key:Return", "key:Backspace"} << "abc def\nghi" << 11 << 11 << "x\r\b";
    QTest::newRow("read-only: Delete and paste") << true << QStringList{"key:Ctrl+Home", "key:Del", "clipboard:p", "key:Ctrl+V"}
                                                 << "abc def\nghi" << 0 << 0 << "\x16";
    QTest::newRow("read-only: selection") << true << QStringList{"key:Shift+Up", "drag:1-3", "key:Shift+End"} << "abc def\nghi" << 1 << 7 << "";
}

void TestPaneEditing::editing()
{
    QFETCH(bool, readOnly);
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, offered);

    PaneFixture f;
    f.pane->resetText(QStringLiteral("abc def\nghi"));
    f.pane->setReadOnly(readOnly);
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    for (const QString &step : std::as_const(steps))
        QVERIFY2(f.run(step), qPrintable(step));

    QCOMPARE(f.pane->text(), text);
    QCOMPARE(f.pane->anchorPosition(), anchor);
    QCOMPARE(f.pane->caretPosition(), caret);
    QCOMPARE(f.offered, offered);
}

void TestPaneEditing::appendsLandAtTheEnd_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("appended");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");

    const QString start = QStringLiteral("abc def\nghi");
    // The caret goes behind the appended text, so typing goes on after it.
    QTest::newRow("caret at the end") << QStringList{} << "xy" << start + "xy" << 13 << 13;
    QTest::newRow("caret at the start") << QStringList{"key:Ctrl+Home"} << "xy" << start + "xy" << 13 << 13;
    QTest::newRow("caret mid-line") << QStringList{"click:2"} << "xy" << start + "xy" << 13 << 13;
    // A selection is given up, or the next typed character would replace it.
    QTest::newRow("selection") << QStringList{"drag:1-5"} << "xy" << start + "xy" << 13 << 13;
    QTest::newRow("select all") << QStringList{"key:Ctrl+A"} << "xy" << start + "xy" << 13 << 13;
    // Line ends that arrive are characters; they start no line.
    QTest::newRow("CR LF arrive as characters") << QStringList{} << "\r\n" << start + "\r\n" << 13 << 13;
    QTest::newRow("no byte, left out") << QStringList{} << "a\u20acb" << start + "ab" << 13 << 13;
}

void TestPaneEditing::appendsLandAtTheEnd()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, appended);
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);

    PaneFixture f;
    f.pane->resetText(QStringLiteral("abc def\nghi"));
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    for (const QString &step : std::as_const(steps))
        QVERIFY2(f.run(step), qPrintable(step));
    f.offered.clear();

    f.pane->appendText(appended);

    QCOMPARE(f.pane->text(), text);
    QCOMPARE(f.pane->anchorPosition(), anchor);
    QCOMPARE(f.pane->caretPosition(), caret);
    // Appends are the program's, not typing.
    QCOMPARE(f.offered, QString());
    // The rows hold the same lines as before: an arrived LF broke none.
    QCOMPARE(f.pane->shownText(0, f.pane->characterCount()).count(u'\n'), 1);
}

void TestPaneEditing::wrapAndFollowAtResize_data()
{
    QTest::addColumn<bool>("scrolledUp");
    QTest::addColumn<int>("newWidth");

    QTest::newRow("at the bottom, narrower") << false << 140;
    QTest::newRow("at the bottom, wider") << false << 400;
    QTest::newRow("scrolled up, narrower") << true << 140;
    QTest::newRow("scrolled up, wider") << true << 400;
}

void TestPaneEditing::wrapAndFollowAtResize()
{
    QFETCH(bool, scrolledUp);
    QFETCH(int, newWidth);

    PaneFixture f(QSize(240, 120));
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    QString words;
    for (int i = 0; i < 300; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    // Arrived in pieces, as bytes come from the board; one line, no breaks.
    for (qsizetype i = 0; i < words.size(); i += 7)
        f.pane->appendText(words.mid(i, 7));
    QCOMPARE(f.pane->text(), words);

    QScrollBar *bar = f.pane->verticalScrollBar();
    QVERIFY(bar->maximum() > 10);
    QCOMPARE(bar->value(), bar->maximum());
    if (scrolledUp)
        bar->setValue(bar->maximum() / 2);
    const QPoint topLeft = f.pointAt(f.pane->offsetAt(QPoint(6, 6)));
    const qsizetype topOffset = f.pane->offsetAt(topLeft);

    f.pane->resize(newWidth, 120);
    QVERIFY(QTest::qWaitFor([&] { return f.pane->width() == newWidth; }));

    // Every character stays inside the view's width; words are not cut.
    const int right = f.pane->viewport()->width();
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (words[i] != u' ')
            QVERIFY2(f.pane->characterRect(i).right() < right, qPrintable(QString::number(i)));
    }
    const qsizetype word42 = words.indexOf(QStringLiteral("word42 "));
    QCOMPARE(f.pane->characterRect(word42).top(), f.pane->characterRect(word42 + 5).top());

    if (scrolledUp) {
        // The text that was on top is still on top.
        QVERIFY(bar->value() < bar->maximum());
        QCOMPARE(f.pane->offsetAt(QPoint(6, 6)) <= topOffset, true);
        QVERIFY(f.pane->characterRect(topOffset).top() < f.pane->characterRect(topOffset).height() + 6);
        const int value = bar->value();
        f.pane->appendText(QStringLiteral("more"));
        QCOMPARE(bar->value(), value);
    } else {
        QCOMPARE(bar->value(), bar->maximum());
        f.pane->appendText(words);
        QCOMPARE(bar->value(), bar->maximum());
        const QRect last = f.pane->characterRect(f.pane->characterCount());
        QVERIFY(f.pane->viewport()->rect().contains(last.center()));
    }
}

void TestPaneEditing::endOfAWrappedRow()
{
    // At a wrap the row's end and the next row's start are one offset: End must
    // leave the caret on its own row, and typing there must extend that row.
    PaneFixture f;
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("word%1 ").arg(i);
    f.pane->resetText(words);
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    QVERIFY(f.run(QStringLiteral("key:Ctrl+Home")));
    const int firstRowTop = f.pane->characterRect(0).top();
    const qsizetype secondRow = f.pane->offsetAt(QPoint(6, firstRowTop + 3 * f.pane->characterRect(0).height() / 2));
    QVERIFY(secondRow > 0 && secondRow < words.size());

    QVERIFY(f.run(QStringLiteral("key:End")));
    QCOMPARE(f.pane->caretPosition(), secondRow);
    QCOMPARE(f.pane->characterRect(f.pane->caretPosition()).top(), firstRowTop);
    QVERIFY(f.run(QStringLiteral("key:Shift+Home")));
    QCOMPARE(f.pane->selectedText(), words.left(secondRow));
}

void TestPaneEditing::accessibleText_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("editable") << false;
    QTest::newRow("read-only") << true;
}

void TestPaneEditing::accessibleText()
{
    QFETCH(bool, readOnly);

    PaneFixture f;
    f.pane->setReadOnly(readOnly);
    f.pane->resetText(QStringLiteral("RX > "));
    f.pane->appendText(QString::fromLatin1("A\r\nB", 4));
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));

    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.pane.get());
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QCOMPARE(iface->state().readOnly, readOnly);
    QCOMPARE(iface->state().editable, !readOnly);
    QVERIFY(iface->state().multiLine);
    // What the reader gets is what shows: control bytes as their pictures.
    const QString shown = "RX > A" + kPictureCR + kPictureLF + "B";
    QCOMPARE(iface->text(QAccessible::Value), shown);

    QAccessibleTextInterface *text = iface->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), 9);
    QCOMPARE(text->text(0, 9), shown);
    QCOMPARE(text->text(5, 7), "A" + kPictureCR);
    QCOMPARE(text->cursorPosition(), 9);
    QCOMPARE(text->selectionCount(), 0);

    // A reader moves the caret and selects as the keyboard does.
    text->setSelection(0, 2, 6);
    QCOMPARE(f.pane->anchorPosition(), 2);
    QCOMPARE(f.pane->caretPosition(), 6);
    int start = -1;
    int end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 6);
    QCOMPARE(text->selectionCount(), 1);
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);
    text->setCursorPosition(3);
    QCOMPARE(f.pane->caretPosition(), 3);

    // Character geometry and hit testing agree.
    for (int i = 0; i < 9; ++i) {
        const QRect r = text->characterRect(i);
        QVERIFY(r.width() > 0);
        QCOMPARE(text->offsetAtPoint(QPoint(r.left() + 1, r.center().y())), i);
    }

    // An append shows in the text at once.
    f.pane->appendText(QStringLiteral("C"));
    QCOMPARE(text->characterCount(), 10);
    QCOMPARE(text->text(9, 10), QStringLiteral("C"));
}

void TestPaneEditing::controlBytesLookApart_data()
{
    QTest::addColumn<int>("one");
    QTest::addColumn<int>("other");
    // Codes a font has no glyph for would all draw as the same empty box.
    QTest::newRow("0x00, 0x01") << 0x00 << 0x01;
    QTest::newRow("0x80, 0x81") << 0x80 << 0x81;
    QTest::newRow("0x9e, 0x9f") << 0x9E << 0x9F;
    QTest::newRow("0x80, 0x88") << 0x80 << 0x88;
    QTest::newRow("0x9f, no-break space") << 0x9F << 0xA0;
}

void TestPaneEditing::controlBytesLookApart()
{
    QFETCH(int, one);
    QFETCH(int, other);
    const auto drawn = [](int code) {
        PaneFixture f;
        f.pane->resetText(QString(QChar(char16_t(code))));
        f.pane->setSelection(0, 0); // no caret drawn after the character
        return f.pane->viewport()->grab().toImage();
    };
    const QImage a = drawn(one);
    QCOMPARE_NE(a, drawn(other));
    // Neither is blank.
    PaneFixture empty;
    empty.pane->resetText(QString());
    QCOMPARE_NE(a, empty.pane->viewport()->grab().toImage());
}

QTEST_MAIN(TestPaneEditing)
#include "test_pane_editing.moc"
