// Typing into the three panes, the display modes and Clear, on a started window
// with one board selected.
#include "key_strokes.h"
#include "window_fixture.h"
#include "pane/terminal_pane.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QTimer>

using namespace WindowFixture;

namespace {

// How the library takes the byte.
enum class Link { Accepts, DownloadFull, NotConnected, CloseFails };

} // namespace

// Registering Link as a metatype is what lets it be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(Link)

class TestTerminalPanes : public QObject
{
    Q_OBJECT

private:
    // Any name other than txtTerm or txtOut gives txtIn, so a row's name must be one of the three
    // exactly once any view suffix is cut off.
    TerminalPane *pane(Form1 &form, const QString &name)
    {
        return name == QLatin1String("txtTerm") ? form.txtTerm
            : name == QLatin1String("txtOut")   ? form.txtOut
                                                : form.txtIn;
    }

    // Something in every pane, received and sent, so that a change of text shows.
    static void fillPanes(Form1 &form)
    {
        // One byte 'r' is queued for the fake library to hand over; GetReg reads it, so it lands
        // in txtTerm and txtIn. The typed s then goes out from txtOut and lands in txtTerm and
        // txtOut, which is why txtTerm ends in "rs", received before sent.
        FakeQorutil::instance().toReceive = {'r'};
        form.GetReg(false);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
        QCoreApplication::sendEvent(form.txtOut, &press);
        QCOMPARE(form.txtTerm->text(), kStartTerm + "rs");
        QCOMPARE(form.txtOut->text(), kStartOut + "s");
        QCOMPARE(form.txtIn->text(), kStartIn + "r");
    }

private slots:
    // init runs before each row of every test, so scriptOneBoard's setup is redone for each row
    // instead of being carried over from the last one.
    void init() { scriptOneBoard(); }

    // Each test with a _data twin runs once per row of its table.
    void typing_data();
    void typing();
    void displayModes_data();
    void displayModes();
    void clearResetsOnlyThePanes_data();
    void clearResetsOnlyThePanes();
    void copyGivesTheBytes();
    void pasteInConsoleView_data();
    void pasteInConsoleView();
};

void TestTerminalPanes::typing_data()
{
    QTest::addColumn<QString>("paneName"); // "... in hex view", "... in console view": typed with that pane in that view
    QTest::addColumn<QList<Stroke>>("strokes");
    QTest::addColumn<Link>("link");
    // All bytes the fake library was given over the whole row, across every stroke; empty when
    // nothing went out.
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("focusAfter"); // empty: the pane keeps the focus

    // One-letter names for the three start texts keep the rows readable; each expected pane text
    // is built from them.
    const QString T = kStartTerm, O = kStartOut, I = kStartIn;
    // The status the test puts up before typing; a row that expects it back shows that nothing was
    // reported.
    const QString before = exactly(kEarlierReport);
    const QString full = exactly(QStringLiteral("Download register is full"));
    const QString notConnected = exactly(QStringLiteral("Not connected."));
    const QString noByte = exactly(QStringLiteral("Not sent: character above 0xff"));
    // U+20AC has no one-byte Latin-1 code, so it is the character used to get the "above 0xff"
    // refusal.
    const QString euro = QStringLiteral("\u20ac");
    const Stroke enter = key(Qt::Key_Return, QStringLiteral("\r"));
    const Stroke backspace = key(Qt::Key_Backspace, QStringLiteral("\b"));
    const Stroke home = key(Qt::Key_Home);
    // Shift+A carrying the text "A" goes out as byte 0x41, which is what sentReport("41") names.
    const Stroke A = key(Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier);

    // Printable characters go in at the caret of the pane typed into, and are
    // added to the end of the other text pane.
    QTest::newRow("A in txtTerm") << "txtTerm" << QList<Stroke>{A}
                                  << Link::Accepts << QByteArray("A") << T + "A" << O + "A" << I << sentReport("41") << "";
    // Typed into txtOut, the letter goes in at txtOut's caret and is added to the end of txtTerm;
    // txtIn is left alone.
    QTest::newRow("A in txtOut") << "txtOut" << QList<Stroke>{A}
                                 << Link::Accepts << QByteArray("A") << T + "A" << O + "A" << I << sentReport("41") << "";
    // The receive pane shows only what was received.
    QTest::newRow("A in txtIn") << "txtIn" << QList<Stroke>{A}
                                << Link::Accepts << QByteArray("A") << T + "A" << O + "A" << I << sentReport("41") << "";
    // Home puts txtTerm's caret at its start, so A comes before the start text, while txtOut still
    // gets A at its end although the test put its caret at the start too.
    QTest::newRow("Home then A in txtTerm: at the caret") << "txtTerm" << QList<Stroke>{home, A}
                                                          << Link::Accepts << QByteArray("A") << "A" + T << O + "A" << I << sentReport("41") << "";
    // The expected " >a " means the start text is " > ": Left moves the caret in front of its
    // trailing space, and 'a' goes in there.
    QTest::newRow("Left then a in txtTerm: the arrow sends nothing") << "txtTerm" << QList<Stroke>{key(Qt::Key_Left), letter('a')}
                                                                     << Link::Accepts << QByteArray("a") << " >a " << O + "a" << I << sentReport("61") << "";
    // Key 0xE9 with text é is one Latin-1 byte, 0xE9, sent and shown as é.
    QTest::newRow("Latin-1 key") << "txtTerm" << QList<Stroke>{key(0xE9, QStringLiteral("\u00e9"))}
                                 << Link::Accepts << QByteArray("\xe9") << T + "\u00e9" << O + "\u00e9" << I << sentReport("e9") << "";
    // U+00FF is the highest character that still fits one byte; the euro rows below are refused.
    QTest::newRow("\u00ff is the last byte") << "txtOut" << QList<Stroke>{key(0xFF, QStringLiteral("\u00ff"))}
                                            << Link::Accepts << QByteArray("\xff") << T + "\u00ff" << O + "\u00ff" << I << sentReport("ff") << "";

    // The hex view shows the bytes otherwise; what is typed still goes in at the caret.
    QTest::newRow("A in txtOut in hex view") << "txtOut in hex view" << QList<Stroke>{A}
                                             << Link::Accepts << QByteArray("A") << T + "A" << O + "A" << I << sentReport("41") << "";
    // The hex view only draws differently: text() still gives the plain characters, so the same
    // expectations as the plain view hold.
    QTest::newRow("Home then A in txtTerm in hex view") << "txtTerm in hex view" << QList<Stroke>{home, A}
                                                        << Link::Accepts << QByteArray("A") << "A" + T << O + "A" << I << sentReport("41") << "";
    // Enter sends \r and txtOut adds "\n"; the first Backspace erases that "\n" and the second the
    // last start character, giving O.chopped(1). All three bytes go out and txtTerm adds them as
    // they are; the report names the last one, 8.
    QTest::newRow("Enter, Backspace in txtOut in hex view") << "txtOut in hex view" << QList<Stroke>{enter, backspace, backspace}
                                                            << Link::Accepts << QByteArray("\r\b\b") << T + "\r\b\b" << O.chopped(1) << I << sentReport("8") << "";
    // Delete with the caret at the start sends nothing and erases nothing, so the earlier status
    // stays.
    QTest::newRow("Delete in txtTerm in hex view: not the view's to do") << "txtTerm in hex view" << QList<Stroke>{home, key(Qt::Key_Delete, QStringLiteral("\x7f"))}
                                                                       << Link::Accepts << QByteArray() << T << O << I << before << "";
    QTest::newRow("download full, A in txtOut in hex view") << "txtOut in hex view" << QList<Stroke>{A}
                                                            << Link::DownloadFull << QByteArray() << T << O << I << full << "";

    // The console view sends what xterm sends, a byte an exchange, each shown as sent;
    // the pane typed into adds them at its end, the receive pane shows none.
    QTest::newRow("Up in txtTerm in console view") << "txtTerm in console view" << QList<Stroke>{key(Qt::Key_Up)}
                                                   << Link::Accepts << QByteArray("\x1b[A") << T + "\x1b[A" << O + "\x1b[A" << I << sentReport("41") << "";
    // In console view Backspace goes out as 0x7f, where the plain view sent 0x08, and it is added
    // as a byte instead of erasing; the report names the last byte, 7f.
    QTest::newRow("Enter, Backspace in txtIn in console view") << "txtIn in console view" << QList<Stroke>{enter, backspace}
                                                               << Link::Accepts << QByteArray("\r\x7f") << T + "\r\x7f" << O + "\r\x7f" << I << sentReport("7f") << "";
    // F2 goes out as the three bytes ESC O Q; the report shows 51, the Q.
    QTest::newRow("F2 in txtTerm in console view: the board's") << "txtTerm in console view" << QList<Stroke>{key(Qt::Key_F2)}
                                                                << Link::Accepts << QByteArray("\x1bOQ") << T + "\x1bOQ" << O + "\x1bOQ" << I << sentReport("51") << "";
    QTest::newRow("download full, Up in txtTerm in console view") << "txtTerm in console view" << QList<Stroke>{key(Qt::Key_Up)}
                                                                  << Link::DownloadFull << QByteArray() << T << O << I << full << "";

    // Control keys: the byte goes out, the pane typed into edits by its own rules.
    QTest::newRow("Enter in txtOut") << "txtOut" << QList<Stroke>{enter}
                                     << Link::Accepts << QByteArray("\r") << T + "\r" << O + "\n" << I << sentReport("d") << "";
    // Typed into txtOut, Enter shows as "\n" there and as the raw "\r" in txtTerm; typed into
    // txtTerm it is the other way round.
    QTest::newRow("Enter in txtTerm") << "txtTerm" << QList<Stroke>{enter}
                                      << Link::Accepts << QByteArray("\r") << T + "\n" << O + "\r" << I << sentReport("d") << "";
    // Backspace erases the last start character of txtTerm, leaving " >".
    QTest::newRow("Backspace in txtTerm") << "txtTerm" << QList<Stroke>{backspace}
                                          << Link::Accepts << QByteArray("\b") << " >" << O + "\b" << I << sentReport("8") << "";
    // The byte goes out and is added to txtTerm and txtOut, but txtIn's text stays as it was.
    QTest::newRow("Backspace in txtIn: sent, nothing erased") << "txtIn" << QList<Stroke>{backspace}
                                                              << Link::Accepts << QByteArray("\b") << T + "\b" << O + "\b" << I << sentReport("8") << "";
    // Ctrl with a letter is its control code, whether the event carries the code
    // (a real keyboard) or the plain letter (QTest); it types nothing locally.
    QTest::newRow("Ctrl+A with code 1") << "txtTerm" << QList<Stroke>{key(Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier)}
                                        << Link::Accepts << QByteArray("\x01") << T << O + "\x01" << I << sentReport("1") << "";
    // The event carries a plain 'a', yet 0x01 is expected, so the code comes from key and
    // modifier, not from the event's text.
    QTest::newRow("Ctrl+A with letter a") << "txtOut" << QList<Stroke>{key(Qt::Key_A, QStringLiteral("a"), Qt::ControlModifier)}
                                          << Link::Accepts << QByteArray("\x01") << T + "\x01" << O << I << sentReport("1") << "";
    // In the receive pane too Ctrl+A is the byte 1, not Select All.
    QTest::newRow("Ctrl+A in txtIn") << "txtIn" << QList<Stroke>{key(Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier)}
                                     << Link::Accepts << QByteArray("\x01") << T + "\x01" << O + "\x01" << I << sentReport("1") << "";

    // Ctrl with a digit or sign is a shortcut, not a character; Ctrl+[ as X11
    // delivers it is Escape.
    QTest::newRow("Ctrl+1 sends nothing") << "txtTerm" << QList<Stroke>{key(Qt::Key_1, QStringLiteral("1"), Qt::ControlModifier)}
                                          << Link::Accepts << QByteArray() << T << O << I << before << "";
    // X11 gives Ctrl+[ the text ESC, and it goes out as 0x1b.
    QTest::newRow("Ctrl+[ is Escape") << "txtOut" << QList<Stroke>{key(Qt::Key_BracketLeft, QStringLiteral("\x1b"), Qt::ControlModifier)}
                                      << Link::Accepts << QByteArray("\x1b") << T + "\x1b" << O << I << sentReport("1b") << "";
    // One event with several characters: each is offered, the refused one alone is dropped.
    QTest::newRow("several characters, one refused") << "txtTerm" << QList<Stroke>{key(Qt::Key_unknown, "\r" + euro + "x")}
                                                     << Link::Accepts << QByteArray("\rx") << T + "\nx" << O + "\rx" << I << sentReport("78") << "";

    // Keys that produce no character send nothing.
    QTest::newRow("Tab in txtOut moves on") << "txtOut" << QList<Stroke>{key(Qt::Key_Tab, QStringLiteral("\t"))}
                                            << Link::Accepts << QByteArray() << T << O << I << before << "txtIn";
    // Tab from txtTerm moves on to cboConnection; focusAfter is the objectName that findChild
    // looks up.
    QTest::newRow("Tab in txtTerm moves on") << "txtTerm" << QList<Stroke>{key(Qt::Key_Tab, QStringLiteral("\t"))}
                                             << Link::Accepts << QByteArray() << T << O << I << before << "cboConnection";
    // Backtab with an empty text carries no character at all, and the focus goes back from txtIn
    // to txtOut.
    QTest::newRow("Shift+Tab in txtIn moves back") << "txtIn" << QList<Stroke>{key(Qt::Key_Backtab, QString(), Qt::ShiftModifier)}
                                                   << Link::Accepts << QByteArray() << T << O << I << before << "txtOut";
    // With the caret at the end nothing follows it, so Delete sends nothing and changes nothing.
    QTest::newRow("Delete at the end") << "txtOut" << QList<Stroke>{key(Qt::Key_Delete, QStringLiteral("\x7f"))}
                                       << Link::Accepts << QByteArray() << T << O << I << before << "";
    // Four arrow keys in a row send nothing, so the earlier status stays.
    QTest::newRow("arrows") << "txtTerm" << QList<Stroke>{key(Qt::Key_Left), key(Qt::Key_Up), key(Qt::Key_Right), key(Qt::Key_Down)}
                            << Link::Accepts << QByteArray() << T << O << I << before << "";

    // A refused byte leaves every pane as it was; the status line tells why.
    QTest::newRow("download full, A in txtTerm") << "txtTerm" << QList<Stroke>{A}
                                                 << Link::DownloadFull << QByteArray() << T << O << I << full << "";
    QTest::newRow("download full, Enter in txtOut") << "txtOut" << QList<Stroke>{enter}
                                                    << Link::DownloadFull << QByteArray() << T << O << I << full << "";
    QTest::newRow("download full, Backspace in txtTerm") << "txtTerm" << QList<Stroke>{backspace}
                                                         << Link::DownloadFull << QByteArray() << T << O << I << full << "";
    QTest::newRow("download full, A in txtIn") << "txtIn" << QList<Stroke>{A}
                                               << Link::DownloadFull << QByteArray() << T << O << I << full << "";
    QTest::newRow("not connected, A in txtOut") << "txtOut" << QList<Stroke>{A}
                                                << Link::NotConnected << QByteArray() << T << O << I << notConnected << "";
    QTest::newRow("not connected, Backspace in txtTerm") << "txtTerm" << QList<Stroke>{backspace}
                                                         << Link::NotConnected << QByteArray() << T << O << I << notConnected << "";
    QTest::newRow("not connected, Enter in txtOut") << "txtOut" << QList<Stroke>{enter}
                                                    << Link::NotConnected << QByteArray() << T << O << I << notConnected << "";
    // The euro is refused before anything is written: panes unchanged, status tells why.
    QTest::newRow("character above 0xff") << "txtTerm" << QList<Stroke>{key(0x20AC, euro)}
                                          << Link::Accepts << QByteArray() << T << O << I << noByte << "";
    QTest::newRow("character above 0xff in txtIn") << "txtIn" << QList<Stroke>{key(0x20AC, euro)}
                                                   << Link::Accepts << QByteArray() << T << O << I << noByte << "";

    // Composed text is offered one character at a time.
    QTest::newRow("input method \u00e9 in txtOut") << "txtOut" << QList<Stroke>{commit(QStringLiteral("\u00e9"))}
                                                   << Link::Accepts << QByteArray("\xe9") << T + "\u00e9" << O + "\u00e9" << I << sentReport("e9") << "";
    // a and b go out, the euro is dropped between them; the report names 62, the b sent last.
    QTest::newRow("input method a\u20acb in txtTerm") << "txtTerm" << QList<Stroke>{commit("a" + euro + "b")}
                                                      << Link::Accepts << QByteArray("ab") << T + "ab" << O + "ab" << I << sentReport("62") << "";
    QTest::newRow("input method \u00e9 in txtIn") << "txtIn" << QList<Stroke>{commit(QStringLiteral("\u00e9"))}
                                                  << Link::Accepts << QByteArray("\xe9") << T + "\u00e9" << O + "\u00e9" << I << sentReport("e9") << "";
    // Both committed characters are refused while the download register is full, so nothing is
    // written.
    QTest::newRow("input method, download full") << "txtOut" << QList<Stroke>{commit(QStringLiteral("ab"))}
                                                 << Link::DownloadFull << QByteArray() << T << O << I << full << "";

    // The board has the byte even though the channel did not close.
    QTest::newRow("close fails after the write") << "txtTerm" << QList<Stroke>{A}
                                                 << Link::CloseFails << QByteArray("A") << T + "A" << O + "A" << I
                                                 << exactly(QStringLiteral("Connection error")) << "";
}

void TestTerminalPanes::typing()
{
    QFETCH(QString, paneName);
    QFETCH(QList<Stroke>, strokes);
    QFETCH(Link, link);
    // The view flags are read from the suffix before the name is cut down.
    const bool hexView = paneName.endsWith(QLatin1String(" in hex view"));
    const bool consoleView = paneName.endsWith(QLatin1String(" in console view"));
    // Keeps the text up to the first space, e.g. "txtOut in hex view" becomes "txtOut".
    paneName = paneName.section(u' ', 0, 0);
    QFETCH(QByteArray, written);
    QFETCH(QString, term);
    QFETCH(QString, out);
    QFETCH(QString, in);
    QFETCH(QString, status);
    QFETCH(QString, focusAfter);

    Form1 form;
    // A failed QVERIFY returns from the test, so nothing below runs on a window that did not
    // start.
    QVERIFY(showStarted(form));
    TerminalPane *typedInto = pane(form, paneName);
    // The pane typed into shows, as it must for the user to type there.
    showMode(form, typedInto == form.txtTerm ? DisplayMode::TxRxInOne : DisplayMode::TxRxInTwo);
    typedInto->setFocus();
    // The Tab rows compare the focus afterwards, so it has to start on the pane typed into.
    QCOMPARE(QApplication::focusWidget(), typedInto);
    // The panes keep their view choices: leave none behind for the next row.
    typedInto->setHexView(hexView);
    typedInto->setConsoleView(consoleView);
    // Checks the console view really took effect, since several rows expect console-view bytes.
    QCOMPARE(typedInto->isConsoleView(), consoleView);
    // The guard runs on any exit from this function, including the early return of a failed check
    // below, so the views are reset either way.
    const auto textView = qScopeGuard([typedInto] {
        typedInto->setHexView(false);
        typedInto->setConsoleView(false);
    });
    // The other panes' carets at their start: what is added there must still go at the end.
    for (TerminalPane *other : {form.txtTerm, form.txtOut, form.txtIn}) {
        // Ctrl+Home puts the other panes' carets at their start.
        if (other != typedInto)
            deliver(other, key(Qt::Key_Home, QString(), Qt::ControlModifier));
    }

    FakeQorutil &lib = FakeQorutil::instance();
    // Accepts and CloseFails set status 0; DownloadFull sets the full status; NotConnected leaves
    // the library alone and picks the not-connected entry instead, which is why that case alone is
    // checked below for no library calls.
    switch (link) {
    case Link::Accepts:
        lib.status = 0;
        break;
    case Link::DownloadFull:
        lib.status = QOR_STATUS_DOWNLOAD_FULL;
        break;
    case Link::NotConnected:
        form.cboConnection->setCurrentIndex(kNotConnectedEntry);
        break;
    case Link::CloseFails:
        lib.status = 0;
        lib.closeSucceeds = false;
        break;
    }
    // The calls made while setting up are cleared, so the check below sees only what the typing
    // did.
    lib.calls.clear();
    // A known earlier status lets rows that expect no report tell "left untouched" from
    // "overwritten".
    form.lblStatus->setText(kEarlierReport);

    // std::as_const keeps the range-for from detaching the implicitly shared QList.
    for (const Stroke &stroke : std::as_const(strokes))
        deliver(typedInto, stroke);

    // lib.written adds up across every stroke of the row.
    QCOMPARE(lib.written, written);
    QCOMPARE(form.txtTerm->text(), term);
    QCOMPARE(form.txtOut->text(), out);
    QCOMPARE(form.txtIn->text(), in);
    // Nothing typed into the receive pane ever selects there.
    QVERIFY(!form.txtIn->hasSelection());
    QVERIFY2(matches(status, form.lblStatus->text()), qPrintable(form.lblStatus->text()));
    // An empty focusAfter means the pane typed into keeps the focus.
    QWidget *expectedFocus = focusAfter.isEmpty() ? typedInto : form.findChild<QWidget *>(focusAfter);
    // Fails on a focusAfter name that findChild does not find.
    QVERIFY(expectedFocus);
    QCOMPARE(QApplication::focusWidget(), expectedFocus);
    if (link == Link::NotConnected)
        QCOMPARE(lib.calls, QStringList());
    // No channel may be listed open after the row, the CloseFails row included.
    QVERIFY(lib.openChannels.empty());
    // The fake library must have recorded no faults.
    QCOMPARE(lib.faults, QStringList());
}

void TestTerminalPanes::displayModes_data()
{
    // The modes are applied in order; the expected visibility is that after the last one.
    QTest::addColumn<QList<DisplayMode>>("modes");
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("out");
    QTest::addColumn<bool>("in");
    QTest::addColumn<bool>("term");

    QTest::newRow("TX") << QList<DisplayMode>{DisplayMode::Tx} << true << true << false << false;
    QTest::newRow("RX") << QList<DisplayMode>{DisplayMode::Rx} << true << false << true << false;
    QTest::newRow("TX & RX in two") << QList<DisplayMode>{DisplayMode::TxRxInTwo} << true << true << true << false;
    // In one pane: the splitter is hidden with both its panes, and only txtTerm shows.
    QTest::newRow("TX & RX in one") << QList<DisplayMode>{DisplayMode::TxRxInOne} << false << false << false << true;
    // Leaving the in-one mode shows the splitter again, with only the pane that mode asks for.
    QTest::newRow("TX after in one") << QList<DisplayMode>{DisplayMode::TxRxInOne, DisplayMode::Tx} << true << true << false << false;
    QTest::newRow("RX after TX") << QList<DisplayMode>{DisplayMode::Tx, DisplayMode::Rx} << true << false << true << false;
    QTest::newRow("in two after RX") << QList<DisplayMode>{DisplayMode::Rx, DisplayMode::TxRxInTwo} << true << true << true << false;
    QTest::newRow("in two after in one") << QList<DisplayMode>{DisplayMode::TxRxInOne, DisplayMode::TxRxInTwo} << true << true << true << false;
}

void TestTerminalPanes::displayModes()
{
    QFETCH(QList<DisplayMode>, modes);
    QFETCH(bool, split);
    QFETCH(bool, out);
    QFETCH(bool, in);
    QFETCH(bool, term);

    Form1 form;
    QVERIFY(showStarted(form));
    // The panes are filled first, so the checks below show that changing mode leaves the text
    // alone.
    fillPanes(form);
    const QString termText = form.txtTerm->text();
    const QString outText = form.txtOut->text();
    const QString inText = form.txtIn->text();
    // Cleared after filling, so the check at the end covers only the mode changes.
    FakeQorutil::instance().calls.clear();

    for (const DisplayMode mode : std::as_const(modes))
        showMode(form, mode);

    // isVisible is true only for a widget whose window is shown, which showStarted has done.
    QCOMPARE(form.pnlSplit->isVisible(), split);
    QCOMPARE(form.txtOut->isVisible(), out);
    QCOMPARE(form.txtIn->isVisible(), in);
    QCOMPARE(form.txtTerm->isVisible(), term);
    // A shown pane has room to show text in.
    for (TerminalPane *shown : {form.txtOut, form.txtIn, form.txtTerm}) {
        // Catches a pane that is visible but laid out with no height or width.
        if (shown->isVisible())
            QVERIFY(shown->height() > 0 && shown->width() > 0);
    }
    QCOMPARE(form.txtTerm->text(), termText);
    QCOMPARE(form.txtOut->text(), outText);
    QCOMPARE(form.txtIn->text(), inText);
    QCOMPARE(FakeQorutil::instance().calls, QStringList());
}

void TestTerminalPanes::clearResetsOnlyThePanes_data()
{
    QTest::addColumn<DisplayMode>("mode");
    // Between them these hide each pane once.
    QTest::newRow("TX") << DisplayMode::Tx;
    QTest::newRow("RX") << DisplayMode::Rx;
    QTest::newRow("TX & RX in one") << DisplayMode::TxRxInOne;
}

void TestTerminalPanes::clearResetsOnlyThePanes()
{
    QFETCH(DisplayMode, mode);

    Form1 form;
    QVERIFY(showStarted(form));
    fillPanes(form);
    showMode(form, mode);
    // An earlier status in place shows that Clear leaves the status line alone.
    form.lblStatus->setText(kEarlierReport);
    // The timer's state and interval are kept, to show that Clear does not touch polling.
    const bool timerActive = form.tmrPoll->isActive();
    const int interval = form.tmrPoll->interval();
    FakeQorutil::instance().calls.clear();

    form.btnClear->click();

    // Clear puts back each start text rather than emptying the panes.
    QCOMPARE(form.txtTerm->text(), kStartTerm);
    QCOMPARE(form.txtOut->text(), kStartOut);
    QCOMPARE(form.txtIn->text(), kStartIn);
    QCOMPARE(form.lblStatus->text(), kEarlierReport);
    QCOMPARE(form.cboConnection->currentIndex(), kBoardEntry);
    // The display combo's index is compared with the int value of the mode, so the enum order
    // follows the combo's items.
    QCOMPARE(form.cboDisplay->currentIndex(), int(mode));
    QCOMPARE(form.tmrPoll->isActive(), timerActive);
    QCOMPARE(form.tmrPoll->interval(), interval);
    // Clear makes no library call.
    QCOMPARE(FakeQorutil::instance().calls, QStringList());

    // Typing goes on after the start text, not in front of it.
    FakeQorutil::instance().status = 0;
    // After Clear, z typed into txtTerm goes after the start text in txtTerm and is added after it
    // in txtOut.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(form.txtTerm, &press);
    QCOMPARE(form.txtTerm->text(), kStartTerm + "z");
    QCOMPARE(form.txtOut->text(), kStartOut + "z");
}

void TestTerminalPanes::copyGivesTheBytes()
{
    // However a pane draws control bytes, what the user copies out is the bytes.
    Form1 form;
    QVERIFY(showStarted(form));
    // 0xA0, the no-break space, is a byte like any other, not a plain space.
    FakeQorutil::instance().toReceive = {0x0D, 0x00, 0x41, 0x7F, 0xA0, 0xE9};
    // Six ticks for the six queued bytes; the check below expects all of them shown after the
    // sixth.
    for (int i = 0; i < 6; ++i)
        form.tmrPoll_Tick();
    // fromLatin1 with length 6 keeps the embedded NUL, which a length-less call would stop at.
    QCOMPARE(form.txtIn->text(), kStartIn + QString::fromLatin1("\r\0A\x7f\xa0\xe9", 6));

    form.txtIn->selectAll();
    form.txtIn->copy();
    // The clipboard must hold the same characters as text(), control bytes included, not their
    // drawn form.
    QCOMPARE(QGuiApplication::clipboard()->text(), form.txtIn->text());
}

void TestTerminalPanes::pasteInConsoleView_data()
{
    QTest::addColumn<QString>("paneName");
    QTest::addColumn<Link>("link");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("status");

    const QString noByte = exactly(QStringLiteral("Not sent: character above 0xff"));
    // A character without a byte is told as a typed one is; it comes last so the status shows it.
    QTest::newRow("txtTerm") << "txtTerm" << Link::Accepts << QByteArray("ls\r") << noByte;
    // txtIn is pasted into too, and its bytes go out all the same.
    QTest::newRow("txtIn, read-only, sends too") << "txtIn" << Link::Accepts << QByteArray("ls\r") << noByte;
    // Nothing is written, yet the status still ends on the euro's report, since that character
    // comes last.
    QTest::newRow("download full") << "txtTerm" << Link::DownloadFull << QByteArray()
                                   << exactly(QStringLiteral("Not sent: character above 0xff"));
}

void TestTerminalPanes::pasteInConsoleView()
{
    QFETCH(QString, paneName);
    QFETCH(Link, link);
    QFETCH(QByteArray, written);
    QFETCH(QString, status);

    Form1 form;
    QVERIFY(showStarted(form));
    TerminalPane *pastedInto = pane(form, paneName);
    // The pane pasted into is shown, as it must be for the user to paste there.
    showMode(form, pastedInto == form.txtTerm ? DisplayMode::TxRxInOne : DisplayMode::TxRxInTwo);
    pastedInto->setFocus();
    pastedInto->setConsoleView(true);
    const auto textView = qScopeGuard([pastedInto] { pastedInto->setConsoleView(false); });
    FakeQorutil &lib = FakeQorutil::instance();
    // Only Accepts and DownloadFull rows exist here, so any other link would also get status 0.
    lib.status = link == Link::DownloadFull ? QOR_STATUS_DOWNLOAD_FULL : 0;
    lib.calls.clear();
    form.lblStatus->setText(kEarlierReport);

    // In console view the "\n" goes out as "\r", giving the expected "ls\r"; the euro is refused.
    QGuiApplication::clipboard()->setText(QStringLiteral("ls\n\u20ac"));
    // Shift+Insert is the paste shortcut the pane takes in console view.
    QTest::keyClick(pastedInto, Qt::Key_Insert, Qt::ShiftModifier);

    // A byte an exchange, each shown as sent where typed bytes show.
    QCOMPARE(lib.written, written);
    // Each written byte is one Latin-1 character, so the expected text in both panes is those
    // bytes.
    const QString sent = QString::fromLatin1(written);
    QCOMPARE(form.txtTerm->text(), kStartTerm + sent);
    QCOMPARE(form.txtOut->text(), kStartOut + sent);
    // The receive pane never shows what was sent.
    QCOMPARE(form.txtIn->text(), kStartIn);
    QVERIFY2(matches(status, form.lblStatus->text()), qPrintable(form.lblStatus->text()));
    QVERIFY(lib.openChannels.empty());
}

// QTEST_MAIN supplies main, which makes the application and runs the test object; the .moc include
// is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestTerminalPanes)
#include "test_terminal_panes.moc"
