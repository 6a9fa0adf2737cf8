// The pane's console view: the same received bytes shown as a screen and as
// bytes, what copy gives in it, the keys and pastes it sends through the owner's
// KeyPress, the replies it owes the board, and its size.
#include "key_strokes.h"
#include "pane_menu.h"
#include "pane/console_screen.h"
#include "pane/pane_actions.h"
#include "pane/terminal_pane.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QImage>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

namespace {

// A pane offering the console view, as the window's combined pane is; every
// character offered is logged as a byte and let through, but one above 0xFF,
// which is refused as the window refuses it.
struct Fixture
{
    TerminalPane pane;
    QByteArray offered;
    QList<char32_t> refused;
    QStringList triggered;

    Fixture()
    {
        pane.resize(400, 300);
        pane.setTellsDirections(true);
        pane.setConsoleViewOffered(true);
        pane.resetText(QStringLiteral(" > "));
        QObject::connect(&pane, &TerminalPane::KeyPress, &pane, [this](KeyPressEventArgs &e) {
            if (e.KeyChar > 0xFF) {
                refused << e.KeyChar;
                e.Handled = true;
                return;
            }
            offered += char(e.KeyChar);
        });
    }

    void received(const QByteArray &bytes) { pane.appendText(QString::fromLatin1(bytes), PaneDirection::Received); }

    void attach(const QString &name)
    {
        auto *action = new QAction(name, &pane);
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, &pane, [this, name] { triggered << name; });
        pane.addAction(action);
    }

    bool showFocused()
    {
        pane.show();
        pane.activateWindow();
        pane.setFocus();
        return QTest::qWaitForWindowExposed(&pane);
    }
};

} // namespace

class TestConsoleView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void offeredOnly();
    void viewOnAndOff();
    void sentBytesAreNotDrawn();
    void drawnWhenLookedAt();
    void keys_data();
    void keys();
    void tableKeysInConsole();
    void repliesOwed();
    void screenFollowsPaneSize();
    void sizes_data();
    void sizes();
    void sizeChosenInTheMenu();
    void choicesKept();
    void tellBoardTheSize_data();
    void tellBoardTheSize();
    void paste_data();
    void paste();
    void pasteTooLong();
    void find_data();
    void find();
    void findHighlightsTheMatch();
    void findEndsWithTheView();
    void findBoxKeepsTheScreen_data();
    void findBoxKeepsTheScreen();
    void boldColours_data();
    void boldColours();
    void paintsChangedRows_data();
    void paintsChangedRows();
    void readerGetsRows_data();
    void readerGetsRows();
};

namespace {
// A board's output longer than the screen: its first lines go to the scroll-back.
// "mark" twice, once in the scroll-back and once on the screen.
void fillConsole(Fixture &f)
{
    f.received("boot: ok\r\nmark A\r\n");
    for (int i = 0; i < 80; ++i)
        f.received(QByteArray("line ") + QByteArray::number(i) + "\r\n");
    f.received("mark B\r\nstatus: ready\r\n$ ");
}

// The regions the viewport was asked to paint.
class PaintSpy : public QObject
{
public:
    QList<QRegion> painted;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// Whether console row `row` is in view.
bool rowShown(const TerminalPane &pane, int row)
{
    const ConsoleScreen *screen = pane.consoleScreen();
    const int first = pane.verticalScrollBar()->value() - screen->scrollbackRows();
    return row >= first && row < first + screen->rows();
}

} // namespace

void TestConsoleView::initTestCase()
{
    // Settings go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_console_view"));
    QSettings().clear();
}

void TestConsoleView::offeredOnly()
{
    // The console's entries show only where its view is offered, after Hex View.
    const QStringList consoleEntries{PaneActions::ConsoleView, PaneActions::ConsoleSizeMenu,
                                     PaneActions::TellBoardTheSize, PaneActions::BackspaceSendsControlH};
    TerminalPane plain;
    for (const QString &name : consoleEntries)
        QVERIFY2(!PaneMenu::shownAction(&plain, name), qPrintable(name));
    plain.setConsoleView(true);
    QVERIFY(!plain.isConsoleView());

    Fixture f;
    const QList<QAction *> entries = PaneMenu::shown(&f.pane)->actions();
    const qsizetype hex = entries.indexOf(f.pane.action(PaneActions::HexView));
    QVERIFY(hex >= 0);
    for (qsizetype i = 0; i < consoleEntries.size(); ++i) {
        QVERIFY2(PaneMenu::shownAction(&f.pane, consoleEntries[i]), qPrintable(consoleEntries[i]));
        QCOMPARE(entries.value(hex + 1 + i), f.pane.action(consoleEntries[i]));
    }
    // Hex View and Console View exclude each other.
    f.pane.setConsoleView(true);
    f.pane.setHexView(true);
    QVERIFY(!f.pane.isConsoleView());
    f.pane.action(PaneActions::ConsoleView)->trigger();
    QVERIFY(f.pane.isConsoleView());
    QVERIFY(!f.pane.isHexView());
}

void TestConsoleView::viewOnAndOff()
{
    Fixture f;
    const QByteArray bytes("\x1b[1;32muser@board\x1b[0m:~$ ls\r\n\x1b[34mbin\x1b[0m  etc\r\nx\x08y");
    f.received(bytes);
    const QString asBytes = QStringLiteral(" > ") + QString::fromLatin1(bytes);
    QCOMPARE(f.pane.text(), asBytes);

    f.pane.setConsoleView(true);
    QCOMPARE(f.pane.consoleText(), QStringLiteral("user@board:~$ ls\nbin  etc\ny"));
    QCOMPARE(f.pane.consoleScreen()->cell(1, 0).fg, ConsoleScreen::indexedColor(4));
    // The bytes stay as they came; Save As takes text().
    QCOMPARE(f.pane.text(), asBytes);
    f.pane.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), f.pane.consoleText());

    f.pane.setConsoleView(false);
    QCOMPARE(f.pane.text(), asBytes);
    f.pane.selectAll();
    f.pane.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), asBytes);

    // On again over the same bytes: the same screen; after a reset, an empty one.
    f.pane.setConsoleView(true);
    QCOMPARE(f.pane.consoleText(), QStringLiteral("user@board:~$ ls\nbin  etc\ny"));
    f.pane.resetText(QStringLiteral(" > "));
    QCOMPARE(f.pane.consoleText(), QString());
}

void TestConsoleView::sentBytesAreNotDrawn()
{
    // The combined pane: only what was received draws, as a terminal shows the board's echo.
    Fixture f;
    f.pane.setConsoleView(true);
    f.received("ok ");
    f.pane.appendText(QStringLiteral("typed"), PaneDirection::Sent);
    f.pane.appendText(QStringLiteral("more"), PaneDirection::Unmarked); // the receive pane's appends
    QCOMPARE(f.pane.consoleText(), QStringLiteral("ok more"));
    QCOMPARE(f.pane.text(), QStringLiteral(" > ok typedmore"));
}

void TestConsoleView::drawnWhenLookedAt()
{
    // Out of view the screen holds what came until it is looked at; in view it
    // draws each block as it comes.
    Fixture f;
    const ConsoleScreen *screen = f.pane.consoleScreen();
    f.received("first\r\n");
    f.received("second");
    QTest::qWait(50);
    QCOMPARE(screen->heldBytes(), qsizetype(13));
    f.pane.setConsoleView(true);
    QCOMPARE(f.pane.consoleText(), QStringLiteral("first\nsecond"));
    QCOMPARE(screen->heldBytes(), qsizetype(0));
    f.received("!");
    QCOMPARE(screen->heldBytes(), qsizetype(0));
    QCOMPARE(screen->rowText(1), QStringLiteral("second!"));
    // Off again: held once more, and drawn behind what was drawn.
    f.pane.setConsoleView(false);
    f.received("\r\nthird");
    QCOMPARE(screen->heldBytes(), qsizetype(7));
    f.pane.setConsoleView(true);
    QCOMPARE(f.pane.consoleText(), QStringLiteral("first\nsecond!\nthird"));
}

void TestConsoleView::keys_data()
{
    QTest::addColumn<Stroke>("stroke");
    QTest::addColumn<bool>("applicationCursor");
    QTest::addColumn<bool>("backspaceSendsControlH"); // the menu's choice
    QTest::addColumn<QByteArray>("sent");

    const auto rows = [](const char *name, const Stroke &stroke, const QByteArray &normal, const QByteArray &app,
                         bool controlH = false) {
        QTest::addRow("%s", name) << stroke << false << controlH << normal;
        QTest::addRow("%s, application cursor keys", name) << stroke << true << controlH << app;
    };
    rows("a letter", letter('a'), "a", "a");
    rows("Enter", key(Qt::Key_Return, QStringLiteral("\r")), "\r", "\r");
    rows("Backspace", key(Qt::Key_Backspace, QStringLiteral("\b")), "\x7f", "\x7f");
    rows("Backspace with ^H chosen", key(Qt::Key_Backspace, QStringLiteral("\b")), "\b", "\b", true);
    rows("Tab", key(Qt::Key_Tab, QStringLiteral("\t")), "\t", "\t");
    rows("Escape", key(Qt::Key_Escape, QStringLiteral("\x1b")), "\x1b", "\x1b");
    rows("Up", key(Qt::Key_Up), "\x1b[A", "\x1bOA");
    rows("Down", key(Qt::Key_Down), "\x1b[B", "\x1bOB");
    rows("Right", key(Qt::Key_Right), "\x1b[C", "\x1bOC");
    rows("Left", key(Qt::Key_Left), "\x1b[D", "\x1bOD");
    rows("Home", key(Qt::Key_Home), "\x1b[H", "\x1bOH");
    rows("End", key(Qt::Key_End), "\x1b[F", "\x1bOF");
    rows("Page Up", key(Qt::Key_PageUp), "\x1b[5~", "\x1b[5~");
    rows("Page Down", key(Qt::Key_PageDown), "\x1b[6~", "\x1b[6~");
    rows("Insert", key(Qt::Key_Insert), "\x1b[2~", "\x1b[2~");
    rows("Delete", key(Qt::Key_Delete), "\x1b[3~", "\x1b[3~");
    rows("F1", key(Qt::Key_F1), "\x1bOP", "\x1bOP");
    rows("F2", key(Qt::Key_F2), "\x1bOQ", "\x1bOQ");
    rows("F3", key(Qt::Key_F3), "\x1bOR", "\x1bOR");
    rows("F5", key(Qt::Key_F5), "\x1b[15~", "\x1b[15~");
    rows("F12", key(Qt::Key_F12), "\x1b[24~", "\x1b[24~");
    rows("Shift+F3", key(Qt::Key_F3, {}, Qt::ShiftModifier), "\x1b[1;2R", "\x1b[1;2R");
    rows("Ctrl+Up", key(Qt::Key_Up, {}, Qt::ControlModifier), "\x1b[1;5A", "\x1b[1;5A");
    // QTest gives Ctrl+letter the letter as text, a real X11 keyboard the code.
    rows("Ctrl+C as QTest", key(Qt::Key_C, QStringLiteral("c"), Qt::ControlModifier), "\x03", "\x03");
    rows("Ctrl+C as X11", key(Qt::Key_C, QStringLiteral("\x03"), Qt::ControlModifier), "\x03", "\x03");
    rows("Alt+x", key(Qt::Key_X, QStringLiteral("x"), Qt::AltModifier), "\x1bx", "\x1bx");
    rows("Shift alone", key(Qt::Key_Shift, {}, Qt::ShiftModifier), "", "");
}

void TestConsoleView::keys()
{
    QFETCH(Stroke, stroke);
    QFETCH(bool, applicationCursor);
    QFETCH(bool, backspaceSendsControlH);
    QFETCH(QByteArray, sent);

    Fixture f;
    f.attach(PaneActions::SendBytes);
    f.attach(PaneActions::quickSend(2));
    f.pane.setConsoleView(true);
    if (backspaceSendsControlH)
        QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::BackspaceSendsControlH));
    QCOMPARE(f.pane.consoleScreen()->backspaceSendsControlH(), backspaceSendsControlH);
    if (applicationCursor)
        f.received("\x1b[?1h");
    QVERIFY(f.showFocused());
    const QString before = f.pane.text();
    // Keys without text as the toolkit brings them, the shortcut map asked first.
    if (stroke.text.isEmpty())
        QTest::keyClick(&f.pane, Qt::Key(stroke.key), stroke.modifiers);
    else
        deliver(&f.pane, stroke);
    QCOMPARE(f.offered, sent);
    QCOMPARE(f.triggered, QStringList());
    // Each byte let through is in the pane, as sent, after what was there.
    QCOMPARE(f.pane.text(), before + QString::fromLatin1(sent));
    if (!sent.isEmpty())
        QCOMPARE(f.pane.directionAt(f.pane.characterCount() - 1), PaneDirection::Sent);
}

void TestConsoleView::tableKeysInConsole()
{
    Fixture f;
    f.attach(PaneActions::SendBytes);
    QVERIFY(f.showFocused());
    // In the text view F2 is the send bar's.
    QTest::keyClick(&f.pane, Qt::Key_F2);
    QCOMPARE(f.triggered, QStringList{PaneActions::SendBytes});
    QCOMPARE(f.offered, QByteArray());

    // Copy without sending stays the pane's in the console view.
    f.received("screen");
    f.pane.setConsoleView(true);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&f.pane, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(f.offered, QByteArray());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("screen"));
}

void TestConsoleView::repliesOwed()
{
    Fixture f;
    // Not shown as a console: nothing is owed.
    f.received("\x1b[6n");
    QTest::qWait(10);
    QCOMPARE(f.offered, QByteArray());

    f.pane.setConsoleView(true);
    f.received("ab\x1b[6n");
    QCOMPARE(f.offered, QByteArray()); // not within the append
    QTRY_COMPARE(f.offered, QByteArray()); // hidden: another pane may answer
    QVERIFY(f.showFocused());
    f.received("\r\n\x1b[6n");
    QTRY_COMPARE(f.offered, QByteArray("\x1b[2;1R"));
    QVERIFY(f.pane.text().endsWith(QStringLiteral("\x1b[2;1R")));
}

void TestConsoleView::screenFollowsPaneSize()
{
    Fixture f;
    QVERIFY(f.showFocused());
    const int columns = f.pane.consoleScreen()->columns();
    const int rows = f.pane.consoleScreen()->rows();
    QVERIFY(columns > 10);
    QVERIFY(rows > 3);
    f.pane.resize(f.pane.width() * 2, f.pane.height() * 2);
    QVERIFY(f.pane.consoleScreen()->columns() >= 2 * columns);
    QVERIFY(f.pane.consoleScreen()->rows() >= 2 * rows);
    // What is on the screen stays there.
    f.received("kept");
    f.pane.resize(f.pane.width() / 2, f.pane.height() / 2);
    QCOMPARE(f.pane.consoleScreen()->rowText(0), QStringLiteral("kept"));
}

Q_DECLARE_METATYPE(ConsoleSize)

void TestConsoleView::sizes_data()
{
    QTest::addColumn<ConsoleSize>("size");
    QTest::addColumn<QSize>("cells"); // columns and rows; none: the pane's

    QTest::newRow("fit the pane") << ConsoleSize::FitPane << QSize();
    QTest::newRow("80x24") << ConsoleSize::Cells80x24 << QSize(80, 24);
    QTest::newRow("132x43") << ConsoleSize::Cells132x43 << QSize(132, 43);
}

void TestConsoleView::sizes()
{
    QFETCH(ConsoleSize, size);
    QFETCH(QSize, cells);

    Fixture f;
    f.pane.setConsoleView(true);
    QVERIFY(f.showFocused());
    const ConsoleScreen *screen = f.pane.consoleScreen();
    const QSize fitting(screen->columns(), screen->rows());
    f.pane.setConsoleSize(size);
    const QSize expected = cells.isValid() ? cells : fitting;
    QCOMPARE(QSize(screen->columns(), screen->rows()), expected);
    f.received("top\x1b[999;1Hend");

    // A pane of twice the size, and one smaller than any fixed screen.
    for (const QSize paneSize : {QSize(900, 700), QSize(250, 150)}) {
        f.pane.resize(paneSize);
        // The columns a pane of this size fits.
        Fixture fit;
        fit.pane.resize(paneSize);
        QVERIFY(fit.showFocused());
        const int fitColumns = fit.pane.consoleScreen()->columns();
        if (cells.isValid()) {
            QCOMPARE(QSize(screen->columns(), screen->rows()), cells);
        } else {
            QVERIFY(screen->columns() != fitting.width() && screen->rows() != fitting.height());
            QVERIFY(screen->columns() * screen->rows() > 0);
        }
        // What the pane cannot show scrolls: sideways, and down to the cursor's row.
        const bool wider = cells.isValid() && fitColumns < cells.width();
        QCOMPARE(f.pane.horizontalScrollBar()->isVisible(), wider);
        QCOMPARE(f.pane.consoleText().section(u'\n', -1).trimmed(), QStringLiteral("end"));
    }
    // A screen taller than the pane keeps its cursor in view, no farther down:
    // after a clear, its top.
    f.received("\x1b[H\x1b[2Jhome");
    QCOMPARE(f.pane.consoleText().section(u'\n', 0, 0), QStringLiteral("home"));
    f.received("\x1b[999;1Hlast");
    QCOMPARE(f.pane.consoleText().section(u'\n', -1).trimmed(), QStringLiteral("last"));
    // The text view never scrolls sideways, and shows its end.
    for (int i = 0; i < 60; ++i)
        f.received("a row of text that wraps in a narrow pane " + QByteArray::number(i) + "\r\n");
    f.pane.setConsoleView(false);
    QVERIFY(!f.pane.horizontalScrollBar()->isVisible());
    QVERIFY(f.pane.verticalScrollBar()->maximum() > 0);
    QCOMPARE(f.pane.verticalScrollBar()->value(), f.pane.verticalScrollBar()->maximum());
}

void TestConsoleView::sizeChosenInTheMenu()
{
    Fixture f;
    f.pane.setConsoleView(true);
    QVERIFY(f.showFocused());
    const auto checked = [&f] {
        QStringList on;
        for (const QLatin1String name : {PaneActions::ConsoleSizeFit, PaneActions::ConsoleSize80x24, PaneActions::ConsoleSize132x43}) {
            if (PaneMenu::shownAction(&f.pane, name)->isChecked())
                on << name;
        }
        return on;
    };
    QCOMPARE(checked(), QStringList{PaneActions::ConsoleSizeFit});
    // The choices are the submenu's, and exclude each other.
    const QMenu *sizes = f.pane.action(PaneActions::ConsoleSizeMenu)->menu();
    QVERIFY(sizes);
    QCOMPARE(sizes->actions().size(), 3);
    QVERIFY(sizes->actions().contains(f.pane.action(PaneActions::ConsoleSize132x43)));
    QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::ConsoleSize132x43));
    QCOMPARE(f.pane.consoleSize(), ConsoleSize::Cells132x43);
    QCOMPARE(checked(), QStringList{PaneActions::ConsoleSize132x43});
    QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::ConsoleSize80x24));
    QCOMPARE(checked(), QStringList{PaneActions::ConsoleSize80x24});
    QCOMPARE(f.pane.consoleScreen()->columns(), 80);
    QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::ConsoleSizeFit));
    QCOMPARE(f.pane.consoleSize(), ConsoleSize::FitPane);
    QVERIFY(f.pane.consoleScreen()->columns() < 80);
}

void TestConsoleView::choicesKept()
{
    const QString key = QStringLiteral("panes/txtIn");
    {
        Fixture f;
        f.pane.setSettingsKey(key);
        QCOMPARE(f.pane.consoleSize(), ConsoleSize::FitPane);
        QVERIFY(!f.pane.backspaceSendsControlH());
        QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::ConsoleSize80x24));
        QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::BackspaceSendsControlH));
    } // written as the pane goes
    // A new pane under the same key comes back so, whatever its size; another keeps its own.
    Fixture again;
    again.pane.resize(1000, 900);
    again.pane.setSettingsKey(key);
    QCOMPARE(again.pane.consoleSize(), ConsoleSize::Cells80x24);
    QCOMPARE(again.pane.consoleScreen()->rows(), 24);
    QCOMPARE(again.pane.consoleScreen()->columns(), 80);
    QVERIFY(again.pane.backspaceSendsControlH());
    QVERIFY(again.pane.consoleScreen()->backspaceSendsControlH());
    Fixture other;
    other.pane.setSettingsKey(QStringLiteral("panes/txtTerm"));
    QCOMPARE(other.pane.consoleSize(), ConsoleSize::FitPane);
    QVERIFY(!other.pane.consoleScreen()->backspaceSendsControlH());
    // A size this version does not know reads as the default.
    QSettings().setValue(QStringLiteral("panes/odd/consoleSize"), QStringLiteral("200x60"));
    Fixture odd;
    odd.pane.setConsoleSize(ConsoleSize::Cells132x43);
    odd.pane.setSettingsKey(QStringLiteral("panes/odd"));
    QCOMPARE(odd.pane.consoleSize(), ConsoleSize::FitPane);
}

void TestConsoleView::tellBoardTheSize_data()
{
    QTest::addColumn<ConsoleSize>("size");
    QTest::addColumn<QByteArray>("sent"); // empty: the screen's size as it fits the pane

    QTest::newRow("80x24") << ConsoleSize::Cells80x24 << QByteArray("stty rows 24 cols 80\r");
    QTest::newRow("132x43") << ConsoleSize::Cells132x43 << QByteArray("stty rows 43 cols 132\r");
    QTest::newRow("fit the pane") << ConsoleSize::FitPane << QByteArray();
}

void TestConsoleView::tellBoardTheSize()
{
    QFETCH(ConsoleSize, size);
    QFETCH(QByteArray, sent);

    Fixture f;
    f.pane.setConsoleSize(size);
    // Only the console view tells it.
    QVERIFY(PaneMenu::shownAction(&f.pane, PaneActions::TellBoardTheSize));
    QVERIFY(!PaneMenu::trigger(&f.pane, PaneActions::TellBoardTheSize));
    f.pane.setConsoleView(true);
    const QString before = f.pane.text();
    QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::TellBoardTheSize));
    if (sent.isEmpty())
        sent = QStringLiteral("stty rows %1 cols %2\r")
                   .arg(f.pane.consoleScreen()->rows())
                   .arg(f.pane.consoleScreen()->columns())
                   .toLatin1();
    QCOMPARE(f.offered, sent);
    // Sent as typed keys are: in the pane, as sent.
    QCOMPARE(f.pane.text(), before + QString::fromLatin1(sent));
    QCOMPARE(f.pane.directionAt(f.pane.characterCount() - 1), PaneDirection::Sent);
}

void TestConsoleView::paste_data()
{
    QTest::addColumn<bool>("console");
    QTest::addColumn<QByteArray>("received"); // modes the board asked for
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("refused"); // characters the owner refused

    const QString euro = QStringLiteral("\u20ac");
    QTest::newRow("text view: the pane's edit, nothing sent") << false << QByteArray() << "ls\n" << QByteArray() << 0;
    QTest::newRow("bytes, LF as CR") << true << QByteArray() << "ls -l\n\u00e9\n" << QByteArray("ls -l\r\xe9\r") << 0;
    QTest::newRow("bracketed, ESC left out") << true << QByteArray("\x1b[?2004h") << "a\x1b[201~b\r\n"
                                             << QByteArray("\x1b[200~a[201~b\r\x1b[201~") << 0;
    QTest::newRow("a character above 0xff left out") << true << QByteArray() << "a" + euro + "b" << QByteArray("ab") << 1;
}

void TestConsoleView::paste()
{
    QFETCH(bool, console);
    QFETCH(QByteArray, received);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, sent);
    QFETCH(int, refused);

    // The menu's entry and the key alike.
    for (const bool byKey : {false, true}) {
        Fixture f;
        f.pane.setConsoleView(console);
        f.received(received);
        QVERIFY(f.showFocused());
        QGuiApplication::clipboard()->setText(clipboard);
        const QString before = f.pane.text();
        if (byKey)
            QTest::keyClick(&f.pane, Qt::Key_Insert, Qt::ShiftModifier);
        else
            QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::Paste));
        QCOMPARE(f.offered, sent);
        QCOMPARE(f.refused.size(), refused);
        if (console) {
            // What went shows in the pane as sent; the screen is the board's to draw.
            QCOMPARE(f.pane.text(), before + QString::fromLatin1(sent));
            QCOMPARE(f.pane.directionAt(f.pane.characterCount() - 1), PaneDirection::Sent);
        } else {
            QCOMPARE(f.pane.text(), before + clipboard);
        }
    }
}

void TestConsoleView::pasteTooLong()
{
    // Typed one exchange a character, a long paste would hold the window: refused whole, and told.
    Fixture f;
    f.attach(PaneActions::SendClipboard);
    f.pane.setConsoleView(true);
    QVERIFY(f.showFocused());
    QGuiApplication::clipboard()->setText(QString(TerminalPane::kMaxConsolePaste, u'x'));
    QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::Paste));
    QCOMPARE(f.offered, QByteArray(TerminalPane::kMaxConsolePaste, 'x'));
    QVERIFY(!f.pane.findChild<QMessageBox *>());

    f.offered.clear();
    const QString before = f.pane.text();
    QGuiApplication::clipboard()->setText(QString(TerminalPane::kMaxConsolePaste + 1, u'x'));
    QVERIFY(PaneMenu::trigger(&f.pane, PaneActions::Paste));
    QCOMPARE(f.offered, QByteArray());
    QCOMPARE(f.pane.text(), before);
    auto *box = f.pane.findChild<QMessageBox *>();
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QStringLiteral("Nothing pasted")), qPrintable(box->text()));
    QVERIFY2(box->text().contains(PaneActions::SendClipboard), qPrintable(box->text()));
    box->close();
}

void TestConsoleView::find_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("row"); // the matched row's text; empty for no match
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("inScrollback");

    QTest::newRow("on the screen") << "status" << true << 1 << "status: ready" << 0 << false;
    QTest::newRow("in the scroll-back") << "boot" << false << 1 << "boot: ok" << 0 << true;
    QTest::newRow("inside a row") << ": re" << true << 1 << "status: ready" << 6 << false;
    QTest::newRow("backward, the nearest first") << "mark" << true << 1 << "mark B" << 0 << false;
    QTest::newRow("backward, then further back") << "mark" << true << 2 << "mark A" << 0 << true;
    QTest::newRow("backward, round the start") << "mark" << true << 3 << "mark B" << 0 << false;
    QTest::newRow("forward, round the end") << "mark" << false << 1 << "mark A" << 0 << true;
    QTest::newRow("forward, next") << "mark" << false << 2 << "mark B" << 0 << false;
    QTest::newRow("across no row boundary") << "okmark" << false << 1 << "" << 0 << false;
    QTest::newRow("exactly as typed") << "MARK" << true << 1 << "" << 0 << false;
    QTest::newRow("no match") << "absent" << false << 1 << "" << 0 << false;
}

void TestConsoleView::find()
{
    QFETCH(QString, query);
    QFETCH(bool, backward);
    QFETCH(int, times);
    QFETCH(QString, row);
    QFETCH(int, column);
    QFETCH(bool, inScrollback);

    Fixture f;
    f.pane.setConsoleView(true);
    fillConsole(f);
    QSignalSpy finished(&f.pane, &TerminalPane::findFinished);
    for (int i = 0; i < times; ++i)
        f.pane.find(query, backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
    QCOMPARE(finished.size(), times);
    QCOMPARE(finished.last().at(0).toBool(), !row.isEmpty());
    const TerminalPane::ConsoleMatch match = f.pane.consoleMatch();
    QCOMPARE(match.found, !row.isEmpty());
    // Find in the console leaves the text view's match alone.
    QCOMPARE(f.pane.matchEnd(), 0);
    if (row.isEmpty())
        return;
    QCOMPARE(f.pane.consoleScreen()->rowText(match.row), row);
    QCOMPARE(match.column, column);
    QCOMPARE(match.length, query.size());
    QCOMPARE(match.row < 0, inScrollback);
    QVERIFY(rowShown(f.pane, match.row));
}

void TestConsoleView::findHighlightsTheMatch()
{
    Fixture f;
    f.pane.setConsoleView(true);
    QVERIFY(f.showFocused());
    f.received("first row\r\nsecond row\r\n$ ");
    f.pane.find(QStringLiteral("absent"));
    const QImage plain = f.pane.viewport()->grab().toImage();
    f.pane.find(QStringLiteral("cond"));
    QVERIFY(f.pane.consoleMatch().found);
    const QImage marked = f.pane.viewport()->grab().toImage();
    QCOMPARE(marked.size(), plain.size());
    // What changed: a box of one row, the second, from the match's third column on.
    QRect changed;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) != marked.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(!changed.isEmpty());
    const int rowHeight = plain.height() / f.pane.consoleScreen()->rows();
    QVERIFY2(changed.height() <= rowHeight + 1, qPrintable(QString::number(changed.height())));
    QVERIFY(changed.top() >= rowHeight / 2);
    QVERIFY(changed.top() < 2 * rowHeight);
    QVERIFY(changed.left() > changed.width() / 4);
}

void TestConsoleView::findEndsWithTheView()
{
    // Switching views ends a find; output drawn on the match's row drops it.
    Fixture f;
    f.pane.setConsoleView(true);
    f.received("alpha\r\nbeta\r\n$ ");
    f.pane.find(QStringLiteral("beta"));
    QVERIFY(f.pane.consoleMatch().found);
    f.pane.setConsoleView(false);
    QVERIFY(!f.pane.consoleMatch().found);
    f.pane.setConsoleView(true);
    f.pane.find(QStringLiteral("alpha"));
    QVERIFY(f.pane.consoleMatch().found);
    f.received("x");
    QVERIFY(f.pane.consoleMatch().found);
    f.received("\x1b[1;1Homega");
    QVERIFY(!f.pane.consoleMatch().found);
}

void TestConsoleView::findBoxKeepsTheScreen_data()
{
    QTest::addColumn<ConsoleSize>("size");
    QTest::addColumn<bool>("backward"); // the match on the screen; forward, in the scroll-back

    QTest::newRow("fit the pane, on the screen") << ConsoleSize::FitPane << true;
    QTest::newRow("fit the pane, in the scroll-back") << ConsoleSize::FitPane << false;
    QTest::newRow("80x24, on the screen") << ConsoleSize::Cells80x24 << true;
}

void TestConsoleView::findBoxKeepsTheScreen()
{
    // Opening and closing the find box changes neither the screen's size (its
    // peer would draw for another) nor the match shown, which stays in view.
    QFETCH(ConsoleSize, size);
    QFETCH(bool, backward);
    Fixture f;
    f.pane.setConsoleView(true);
    f.pane.setConsoleSize(size);
    QVERIFY(f.showFocused());
    fillConsole(f);
    const ConsoleScreen *screen = f.pane.consoleScreen();
    const QSize cells(screen->columns(), screen->rows());
    f.pane.find(QStringLiteral("mark"), backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
    const TerminalPane::ConsoleMatch match = f.pane.consoleMatch();
    QVERIFY(match.found);
    const QString matched = screen->rowText(match.row);
    for (const bool open : {true, false}) {
        if (open)
            f.pane.showFindBox();
        else
            f.pane.hideFindBox();
        QCOMPARE(f.pane.isFindBoxShown(), open);
        QCOMPARE(QSize(screen->columns(), screen->rows()), cells);
        QVERIFY(f.pane.consoleMatch().found);
        QCOMPARE(f.pane.consoleMatch().row, match.row);
        QVERIFY2(f.pane.consoleText().split(u'\n').contains(matched), qPrintable(f.pane.consoleText()));
    }
}

void TestConsoleView::boldColours_data()
{
    QTest::addColumn<QByteArray>("cell"); // inverse, so that the foreground fills the cell
    QTest::addColumn<QRgb>("drawn");

    QTest::newRow("red") << QByteArray("\x1b[7;31m ") << qRgb(0xcd, 0, 0);
    QTest::newRow("bold red, as bright red") << QByteArray("\x1b[1;7;31m ") << qRgb(0xff, 0, 0);
    QTest::newRow("bold bright red") << QByteArray("\x1b[1;7;91m ") << qRgb(0xff, 0, 0);
    QTest::newRow("bold white, as bright white") << QByteArray("\x1b[1;7;37m ") << qRgb(0xff, 0xff, 0xff);
    QTest::newRow("bold in a direct colour, as it is") << QByteArray("\x1b[1;7;38;2;10;20;30m ") << qRgb(10, 20, 30);
}

void TestConsoleView::boldColours()
{
    // Bold in one of the eight colours draws in its bright form, as in xterm.
    QFETCH(QByteArray, cell);
    QFETCH(QRgb, drawn);
    Fixture f;
    f.pane.setConsoleView(true);
    QVERIFY(f.showFocused());
    f.received(cell + "\x1b[0m");
    QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&f.pane)->textInterface();
    const QRect r = reader->characterRect(0);
    const QPoint middle = f.pane.viewport()->mapFromGlobal(r.center());
    const QImage image = f.pane.viewport()->grab().toImage();
    QCOMPARE(QColor(image.pixel(middle)).name(), QColor(drawn).name());
}

void TestConsoleView::paintsChangedRows_data()
{
    QTest::addColumn<QList<QByteArray>>("blocks"); // received one after another, in one turn of the event loop
    QTest::addColumn<int>("first");                // the lines painted; -1: every one
    QTest::addColumn<int>("last");

    // Before each: "one" to "four" on lines 0 to 3, the cursor after "four".
    QTest::newRow("a row drawn on") << QList<QByteArray>{"\x1b[2;1HTWO\x1b[4;5H"} << 1 << 1;
    QTest::newRow("blocks on one row, painted once")
        << QList<QByteArray>{"\x1b[2;1HT\x1b[4;5H", "\x1b[2;2HW\x1b[4;5H", "\x1b[2;3HO\x1b[4;5H"} << 1 << 1;
    QTest::newRow("rows apart, and those between") << QList<QByteArray>{"\x1b[1;1HONE\x1b[3;1HTHREE\x1b[4;5H"} << 0 << 2;
    QTest::newRow("the cursor moved alone") << QList<QByteArray>{"\x1b[2;2H"} << 1 << 3;
    QTest::newRow("the cursor along its row") << QList<QByteArray>{"\b\b"} << 3 << 3;
    QTest::newRow("lines scrolled") << QList<QByteArray>{QByteArray("\r\n").repeated(30)} << -1 << -1;
}

void TestConsoleView::paintsChangedRows()
{
    // The view repaints the rows its screen changed, once for all the blocks
    // that came before it could paint: not the whole pane for a character.
    QFETCH(QList<QByteArray>, blocks);
    QFETCH(int, first);
    QFETCH(int, last);
    Fixture f;
    f.pane.setConsoleView(true);
    QVERIFY(f.showFocused());
    f.received("one\r\ntwo\r\nthree\r\nfour");
    PaintSpy spy;
    f.pane.viewport()->installEventFilter(&spy);
    QTRY_VERIFY(!spy.painted.isEmpty());
    QTest::qWait(50);
    spy.painted.clear();
    for (const QByteArray &block : blocks)
        f.received(block);
    QTRY_VERIFY(!spy.painted.isEmpty());
    QTest::qWait(50);
    QCOMPARE(spy.painted.size(), 1);
    const QRect painted = spy.painted.first().boundingRect();
    const QRect all = f.pane.viewport()->rect();
    if (first < 0) {
        QCOMPARE(painted, all);
        return;
    }
    // A line's band, from the rectangles readers get of its first character.
    QAccessibleTextInterface *reader = QAccessible::queryAccessibleInterface(&f.pane)->textInterface();
    const QStringList lines = f.pane.consoleText().split(u'\n');
    const auto band = [&](int line) {
        int offset = 0;
        for (int i = 0; i < line; ++i)
            offset += int(lines[i].size()) + 1;
        const QRect r = reader->characterRect(offset);
        return QRect(0, f.pane.viewport()->mapFromGlobal(r.topLeft()).y(), all.width(), r.height());
    };
    QCOMPARE(painted, band(first) | band(last));
}

void TestConsoleView::readerGetsRows_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("cursorLine");
    QTest::addColumn<int>("cursorInLine");
    QTest::addColumn<QList<int>>("columns"); // the cell column of each character of the cursor's line

    QTest::newRow("a prompt after output") << QByteArray("$ ls\r\nbin  etc\r\n$ ") << QStringList{"$ ls", "bin  etc", "$"}
                                           << 2 << 1 << QList<int>{0};
    QTest::newRow("the cursor moved up") << QByteArray("one\r\ntwo\r\nthree\x1b[2;3H")
                                         << QStringList{"one", "two", "three"} << 1 << 2 << QList<int>{0, 1, 2};
    QTest::newRow("wide characters before the cursor")
        << QByteArray("a\xe6\xbc\xa2" "b\x1b[1;4H") << QStringList{"a\u6f22b"} << 0 << 2 << QList<int>{0, 1, 3};
}

void TestConsoleView::readerGetsRows()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lines);
    QFETCH(int, cursorLine);
    QFETCH(int, cursorInLine);
    QFETCH(QList<int>, columns);

    Fixture f;
    f.pane.setConsoleView(true);
    f.received(bytes);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&f.pane);
    QVERIFY(iface);
    QAccessibleTextInterface *reader = iface->textInterface();
    QVERIFY(reader);
    const QString all = reader->text(0, reader->characterCount());
    QCOMPARE(all, lines.join(u'\n'));
    QCOMPARE(all, f.pane.consoleText());
    int lineStart = 0;
    for (int i = 0; i < cursorLine; ++i)
        lineStart += int(lines[i].size()) + 1;
    QCOMPARE(reader->cursorPosition(), lineStart + cursorInLine);
    // Rows are lines: the cursor's is read as its row.
    int start = -1;
    int end = -1;
    QCOMPARE(reader->textAtOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end).remove(u'\n'),
             lines[cursorLine]);
    QCOMPARE(start, lineStart);
    if (cursorLine > 0) {
        QCOMPARE(reader->textBeforeOffset(reader->cursorPosition(), QAccessible::LineBoundary, &start, &end).remove(u'\n'),
                 lines[cursorLine - 1]);
    }

    // Each character's rectangle is its cells: its row's line, its column (a wide
    // one two cells wide); the point in its middle is its offset again.
    QVERIFY(f.showFocused());
    const QRect first = reader->characterRect(0);
    const QRect lineFirst = reader->characterRect(lineStart);
    QVERIFY(first.isValid());
    QCOMPARE(lineFirst.top() - first.top(), cursorLine * first.height());
    const int cell = lineFirst.width();
    for (int i = 0; i < columns.size(); ++i) {
        const QRect r = reader->characterRect(lineStart + i);
        const QString where = QStringLiteral("character %1: %2,%3 %4x%5").arg(i).arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
        QVERIFY2(r.top() == lineFirst.top() && r.height() == lineFirst.height(), qPrintable(where));
        QVERIFY2(qAbs(r.left() - lineFirst.left() - columns[i] * cell) <= columns[i], qPrintable(where));
        const int cells = (i + 1 < columns.size() ? columns[i + 1] : columns[i] + 1) - columns[i];
        QVERIFY2(qAbs(r.width() - cells * cell) <= cells, qPrintable(where));
        QCOMPARE(reader->offsetAtPoint(r.center()), lineStart + i);
    }
}

QTEST_MAIN(TestConsoleView)
#include "test_console_view.moc"
