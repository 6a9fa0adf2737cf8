// The console view's screen: byte streams against the screens they must give,
// cell by cell, by hand and against a reference emulator (pyte) where it is
// installed; its bounded scroll-back; what it owes its peer; what a paste sends.
#include "pane/console_screen.h"
#include "pyte_reference.h"

#include <QKeyEvent>
#include <QTest>

#include <functional>

namespace {

using Cell = ConsoleScreen::Cell;

// A cell expected by hand: where, and what it must hold.
struct Expected
{
    // Feeds byte streams to ConsoleScreen and checks what it shows: the text of each row, the
    // cursor, and chosen cells' colours and attributes. screens() checks these by hand, and
    // againstReference() checks the same data table against pyte. Other cases cover the bounded
    // scroll-back, lines that keep every cell, the changed rows reported by takeChanged(), resize,
    // the replies collected by takeOutput(), clear(), what pasteCharacters() sends, the column
    // where each character of a row starts, and bytes held by feedLater(), which must give the
    // same screen as bytes fed at once.
    int row;
    int column;
    char32_t ch;
    quint32 fg;
    quint32 bg;
    quint16 attrs;
};

} // namespace

// Registered so that the hand-checked cells can be a data-table column.
Q_DECLARE_METATYPE(QList<Expected>)

class TestConsoleScreen : public QObject
{
    Q_OBJECT

private slots:
    void screens_data();
    void screens();
    // Reuses screens' table, so every row is checked by hand and, where possible, against pyte.
    void againstReference_data() { screens_data(); }
    void againstReference();
    void scrollback();
    void scrollbackKeepsCells_data();
    void scrollbackKeepsCells();
    void largeBlockAtOnce();
    void changedRows_data();
    void changedRows();
    void resizeKeepsLinesAbove();
    void replies();
    void clearStartsAnew();
    void paste_data();
    void paste();
    void rowColumns_data();
    void rowColumns();
    void heldBytes_data();
    void heldBytes();
};

void TestConsoleScreen::screens_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("text");
    QTest::addColumn<QPoint>("cursor"); // column, row
    QTest::addColumn<QList<Expected>>("cells");
    QTest::addColumn<bool>("pyteKnows"); // pyte has no alternate screen

    // idx points to the static indexedColor, which turns a palette index into a colour value.
    const auto idx = &ConsoleScreen::indexedColor;
    const quint32 none = ConsoleScreen::kDefaultColor;

    // "xy" lands at row 1, columns 4 and 5; "z" overwrites row 0, column 1; CSI 3G puts "q" at
    // column 2; CSI B moves down to row 1, column 3 for "w"; CSI 2D leaves the cursor at column 2,
    // row 1.
    QTest::newRow("cursor moves") << 4 << 10 << QByteArray("abc\x1b[2;5Hxy\x1b[1;2Hz\x1b[3Gq\x1b[Bw\x1b[2D")
                                  << QStringList{"azq", "   wxy", "", ""} << QPoint(2, 1) << QList<Expected>{}
                                  << true;
    QTest::newRow("erase in line and display")
        << 4 << 10 << QByteArray("0123456789\r\n0123456789\r\n0123456789\r\nabc\x1b[2;5H\x1b[K\x1b[1;3H\x1b[1K\x1b[3;6H\x1b[J")
        << QStringList{"   3456789", "0123", "01234", ""} << QPoint(5, 2) << QList<Expected>{} << true;
    // Rows 2 and 3 (1-based) form the region: the final CRLF scrolls only "one" out, "top" and
    // "bottom" outside the region stay, and "three" ends on row 2.
    QTest::newRow("scroll region")
        << 4 << 10 << QByteArray("\x1b[2;3rtop\x1b[4;1Hbottom\x1b[2;1Hone\r\ntwo\r\nthree")
        << QStringList{"top", "two", "three", "bottom"} << QPoint(5, 2) << QList<Expected>{} << true;
    QTest::newRow("insert and delete")
        << 4 << 10 << QByteArray("abcdef\r\x1b[2@XY\x1b[P\r\n1\r\n2\x1b[1;1H\x1b[L0\x1b[3;1H\x1b[M")
        << QStringList{"0", "XYbcdef", "2", ""} << QPoint(0, 2) << QList<Expected>{} << true;
    QTest::newRow("alternate screen")
        << 4 << 10 << QByteArray("main\x1b[?1049h\x1b[HALT\x1b[2;1Hscreen")
        << QStringList{"ALT", "screen", "", ""} << QPoint(6, 1) << QList<Expected>{} << false;
    // Leaving the alternate screen restores the main screen's text and its cursor, just after
    // "main".
    QTest::newRow("alternate screen left")
        << 4 << 10 << QByteArray("main\x1b[?1049h\x1b[HALT\x1b[2;1Hscreen\x1b[?1049l")
        << QStringList{"main", "", "", ""} << QPoint(4, 0) << QList<Expected>{} << false;
    // "1;42" adds bold and a green background while keeping red; "0;38;5;196" resets and sets
    // palette 196; "48;2;10;20;30" is the direct colour 0x0a141e; "91" is bright red, palette
    // index 9.
    QTest::newRow("colours and attributes")
        << 2 << 12
        << QByteArray("\x1b[31mR\x1b[1;42mG\x1b[0;38;5;196mX\x1b[48;2;10;20;30mY\x1b[0;4;7mU\x1b[0m.\x1b[91mb\x1b[0m")
        << QStringList{"RGXYU.b", ""} << QPoint(7, 0)
        << QList<Expected>{
               {0, 0, U'R', idx(1), none, 0},
               {0, 1, U'G', idx(1), idx(2), ConsoleScreen::Bold},
               {0, 2, U'X', idx(196), none, 0},
               {0, 3, U'Y', idx(196), ConsoleScreen::rgbColor(0x0a141e), 0},
               {0, 4, U'U', none, none, ConsoleScreen::Underline | ConsoleScreen::Inverse},
               {0, 5, U'.', none, none, 0},
               {0, 6, U'b', idx(9), none, 0},
           }
        << true;
    // Twelve characters on five columns wrap onto three rows, and the cursor ends after "kl".
    QTest::newRow("a line that wraps") << 3 << 5 << QByteArray("abcdefghijkl") << QStringList{"abcde", "fghij", "kl"}
                                       << QPoint(2, 2) << QList<Expected>{} << true;
    QTest::newRow("lines scroll up") << 3 << 5 << QByteArray("1\r\n2\r\n3\r\n4") << QStringList{"2", "3", "4"}
                                     << QPoint(1, 2) << QList<Expected>{} << true;
    // The two-byte UTF-8 é takes one cell, so the cursor ends at column 3.
    QTest::newRow("a UTF-8 character") << 2 << 5 << QByteArray("\xc3\xa9t\xc3\xa9") << QStringList{u"\u00e9t\u00e9"_qs, ""}
                                       << QPoint(3, 0) << QList<Expected>{} << true;
}

void TestConsoleScreen::screens()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, text);
    QFETCH(QPoint, cursor);
    QFETCH(QList<Expected>, cells);

    ConsoleScreen screen(rows, columns);
    screen.feed(bytes);
    QStringList shown;
    for (int r = 0; r < rows; ++r)
        shown << screen.rowText(r);
    QCOMPARE(shown, text);
    QCOMPARE(QPoint(screen.cursorColumn(), screen.cursorRow()), cursor);
    for (const Expected &e : cells) {
        const Cell c = screen.cell(e.row, e.column);
        const QString where = QStringLiteral("row %1 column %2").arg(e.row).arg(e.column);
        QVERIFY2(c.ch == e.ch, qPrintable(where));
        QVERIFY2(c.fg == e.fg, qPrintable(where + QStringLiteral(": fg %1").arg(c.fg, 8, 16)));
        QVERIFY2(c.bg == e.bg, qPrintable(where + QStringLiteral(": bg %1").arg(c.bg, 8, 16)));
        QVERIFY2(c.attrs == e.attrs, qPrintable(where + QStringLiteral(": attrs %1").arg(c.attrs)));
    }
}

void TestConsoleScreen::againstReference()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, pyteKnows);
    if (!PyteReference::installed())
        QSKIP("python3-pyte is not installed (./dev.sh installs it)");
    if (!pyteKnows)
        QSKIP("pyte has no alternate screen");

    ConsoleScreen screen(rows, columns);
    screen.feed(bytes);
    const QString difference = PyteReference::difference(screen, bytes);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestConsoleScreen::scrollback()
{
    ConsoleScreen screen(2, 8);
    QByteArray bytes;
    // Fifty more lines than the scroll-back keeps; each line is green and ends in CRLF, so the
    // screen's last row is left empty.
    const int lines = ConsoleScreen::kScrollbackLines + 50;
    for (int i = 0; i < lines; ++i)
        bytes += "\x1b[32m" + QByteArray::number(i) + "\x1b[0m\r\n";
    screen.feed(bytes);
    // Bounded: the oldest lines went; the newest above the screen is the last one written.
    QCOMPARE(screen.scrollbackRows(), ConsoleScreen::kScrollbackLines);
    QCOMPARE(screen.rowText(-1), QString::number(lines - 2));
    QCOMPARE(screen.rowText(0), QString::number(lines - 1));
    // The oldest kept line is the one printed kScrollbackLines lines before the last one, on row
    // 0.
    QCOMPARE(screen.rowText(-ConsoleScreen::kScrollbackLines), QString::number(lines - 1 - ConsoleScreen::kScrollbackLines));
    // Colours stay with the lines above.
    QCOMPARE(screen.cell(-1, 0).fg, ConsoleScreen::indexedColor(2));
    // Beyond what is kept: empty.
    QCOMPARE(screen.rowText(-ConsoleScreen::kScrollbackLines - 1), QString());
}

void TestConsoleScreen::scrollbackKeepsCells_data()
{
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("plain text, no colour");
    QTest::newRow("runs of colours and attributes")
        << QByteArray("\x1b[31mred\x1b[1;44mbold on blue\x1b[0;38;5;208;48;2;1;2;3mdirect\x1b[0;4;7;3;9mall\x1b[0m end");
    QTest::newRow("a colour changing every cell")
        << QByteArray("\x1b[31ma\x1b[32mb\x1b[33mc\x1b[34md\x1b[41me\x1b[42mf\x1b[0mg");
    QTest::newRow("Latin-1 characters") << QByteArray("caf\xc3\xa9 \xc3\xbf\xc3\x80");
    QTest::newRow("wide and beyond Latin-1")
        << QByteArray("a\xe6\xbc\xa2\x1b[32m\xe2\x82\xac\xf0\x9f\x98\x80\x1b[0mz");
    QTest::newRow("blanks in colour at the end") << QByteArray("x\x1b[45m   \x1b[0m");
}

void TestConsoleScreen::scrollbackKeepsCells()
{
    // A line's every cell, as it was on the screen, once it has scrolled off and
    // when a taller screen brings it back.
    QFETCH(QByteArray, line);
    // Two rows: after "next" and "last", one CRLF scrolls the tested line into the scroll-back,
    // and the check at 759 confirms it.
    ConsoleScreen screen(2, 30);
    screen.feed(line);
    std::vector<Cell> shown;
    for (int c = 0; c < screen.columns(); ++c)
        shown.push_back(screen.cell(0, c));
    screen.feed("\r\nnext\r\nlast");
    QCOMPARE(screen.scrollbackRows(), 1);
    for (const bool back : {false, true}) {
        if (back) {
            // One more row pulls the line back onto the screen at row 0, leaving nothing in the
            // scroll-back.
            screen.resize(3, 30);
            QCOMPARE(screen.scrollbackRows(), 0);
        }
        const int row = back ? 0 : -1;
        for (int c = 0; c < screen.columns(); ++c) {
            const Cell kept = screen.cell(row, c);
            const Cell &was = shown[std::size_t(c)];
            // Compares whole Cells, wide flag included; on failure both cells are printed in hex.
            QVERIFY2(kept == was, qPrintable(QStringLiteral("%1 column %2: %3 %4 %5 %6 %7, was %8 %9 %10 %11 %12")
                                                 .arg(back ? "back" : "kept")
                                                 .arg(c)
                                                 .arg(quint32(kept.ch), 0, 16)
                                                 .arg(kept.fg, 0, 16)
                                                 .arg(kept.bg, 0, 16)
                                                 .arg(kept.attrs)
                                                 .arg(kept.wide)
                                                 .arg(quint32(was.ch), 0, 16)
                                                 .arg(was.fg, 0, 16)
                                                 .arg(was.bg, 0, 16)
                                                 .arg(was.attrs)
                                                 .arg(was.wide)));
        }
    }
}

void TestConsoleScreen::largeBlockAtOnce()
{
    // A poll may bring megabytes of text in one block: it draws, and nothing overflows.
    ConsoleScreen screen(4, 100);
    // 8,000,000 bytes make 80,000 full rows; the CRLF after the last one puts "end" on the bottom
    // row.
    QByteArray bytes(8000000, 'x'); // rows of 100 to the last
    bytes += "\r\nend";
    screen.feed(bytes);
    QCOMPARE(screen.rowText(3), QStringLiteral("end"));
    QCOMPARE(screen.rowText(2), QString(100, u'x'));
}

void TestConsoleScreen::changedRows_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("first"); // first > last: none
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("scrolled");

    QTest::newRow("nothing") << QByteArray("abc") << QByteArray() << 0 << -1 << false;
    QTest::newRow("a character") << QByteArray("abc\r\n") << QByteArray("x") << 1 << 1 << false;
    QTest::newRow("the cursor back along its row") << QByteArray("abc") << QByteArray("\b") << 0 << 0 << false;
    // The cursor went from row 0 to row 2, so rows 0 to 2 are reported although nothing was drawn.
    QTest::newRow("the cursor down, nothing drawn") << QByteArray("abc") << QByteArray("\x1b[3;2H") << 0 << 2 << false;
    QTest::newRow("the cursor hidden") << QByteArray("abc") << QByteArray("\x1b[?25l") << 0 << 0 << false;
    // ESC 7 saves the cursor on row 1 and ESC 8 brings it back there, so only row 3, where "x" was
    // drawn, is reported.
    QTest::newRow("drawn far from the cursor, which returns")
        << QByteArray("\r\n") << QByteArray("\x1b" "7\x1b[4;1Hx\x1b" "8") << 3 << 3 << false;
    // A full screen scrolls on the CRLF, which reports every row and sets scrolled.
    QTest::newRow("a line scrolled off") << QByteArray("1\r\n2\r\n3\r\n4") << QByteArray("\r\n") << 0 << 3 << true;
}

void TestConsoleScreen::changedRows()
{
    // What the view repaints: the rows drawn on and those the cursor left and came to.
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, bytes);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, scrolled);
    ConsoleScreen screen(4, 10);
    screen.feed(before);
    (void)screen.takeChanged();
    screen.feed(bytes);
    const ConsoleScreen::Changed changed = screen.takeChanged();
    if (first > last) {
        QVERIFY2(changed.first > changed.last, qPrintable(QStringLiteral("%1 to %2").arg(changed.first).arg(changed.last)));
    } else {
        QCOMPARE(changed.first, first);
        QCOMPARE(changed.last, last);
    }
    QCOMPARE(changed.scrolled, scrolled);
    // takeChanged empties what it reports, so a second call finds nothing.
    const ConsoleScreen::Changed again = screen.takeChanged();
    QVERIFY(again.first > again.last && !again.scrolled);
}

void TestConsoleScreen::resizeKeepsLinesAbove()
{
    ConsoleScreen screen(3, 10);
    // Four lines on three rows leave "one" in the scroll-back.
    screen.feed("one\r\ntwo\r\nthree\r\nfour");
    QCOMPARE(screen.scrollbackRows(), 1);
    // Fewer rows: the top goes to the scroll-back; more: it comes back.
    screen.resize(2, 10);
    QCOMPARE(screen.rowText(0), QStringLiteral("three"));
    QCOMPARE(screen.rowText(-1), QStringLiteral("two"));
    screen.resize(4, 10);
    QCOMPARE(screen.rowText(0), QStringLiteral("one"));
    QCOMPARE(screen.rowText(3), QStringLiteral("four"));
    QCOMPARE(screen.scrollbackRows(), 0);
}

void TestConsoleScreen::replies()
{
    ConsoleScreen screen(5, 20);
    // The cursor report (CSI 6n) answers with the 1-based row;column set just before it, 3;4.
    screen.feed("ab\x1b[3;4H\x1b[6n");
    QCOMPARE(screen.takeOutput(), QByteArray("\x1b[3;4R"));
    // takeOutput hands over what is owed only once.
    QCOMPARE(screen.takeOutput(), QByteArray());
    screen.feed("\x1b[c");
    QVERIFY(screen.takeOutput().startsWith("\x1b[?"));
}

void TestConsoleScreen::clearStartsAnew()
{
    ConsoleScreen screen(2, 10);
    // The scroll-back, the alternate screen, the cursor-key mode (?1h) and a red foreground are
    // all set before the clear.
    screen.feed("a\r\nb\r\nc\x1b[?1049h\x1b[?1h\x1b[31m");
    screen.clear();
    QCOMPARE(screen.scrollbackRows(), 0);
    QCOMPARE(screen.rowText(0), QString());
    QVERIFY(!screen.altScreen());
    screen.feed("x");
    // A character drawn after the clear has the default colour, so the red did not survive.
    QCOMPARE(screen.cell(0, 0).fg, ConsoleScreen::kDefaultColor);
}

void TestConsoleScreen::paste_data()
{
    QTest::addColumn<QByteArray>("received"); // what the peer sent before: modes it asked for
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("sent");

    const QByteArray bracketed("\x1b[?2004h");
    const QString euro = QStringLiteral("\u20ac");
    QTest::newRow("plain text as it is") << QByteArray() << "ls -l" << "ls -l";
    // Line ends are sent as CR, the key a terminal sends for Enter.
    QTest::newRow("LF as CR") << QByteArray() << "one\ntwo\n" << "one\rtwo\r";
    QTest::newRow("CR LF as one CR, a lone CR as it is") << QByteArray() << "a\r\nb\rc\n\nd" << "a\rb\rc\r\rd";
    QTest::newRow("ESC kept without brackets") << QByteArray() << "a\x1b[201~b" << "a\x1b[201~b";
    QTest::newRow("bracketed") << bracketed << "one\ntwo" << "\x1b[200~one\rtwo\x1b[201~";
    // Inside brackets every ESC is dropped, so the pasted "\x1b[201~" arrives as "[201~" and the
    // trailing ESC is gone.
    QTest::newRow("bracketed: a pasted end bracket cannot end it")
        << bracketed << "a\x1b[201~rm -rf ~\n\x1b" << "\x1b[200~a[201~rm -rf ~\r\x1b[201~";
    QTest::newRow("bracketed: nor can an 8-bit CSI")
        << bracketed << "a\u009b201~b\u009b" << "\x1b[200~a201~b\x1b[201~";
    QTest::newRow("8-bit CSI kept without brackets") << QByteArray() << "a\u009b201~" << "a\u009b201~";
    // CSI ?2004l turns bracketing off again, and ESC c resets it, so the ESC is kept as it is.
    QTest::newRow("bracketed, then turned off") << bracketed + "\x1b[?2004l" << "a\x1b" << "a\x1b";
    QTest::newRow("bracketed, forgotten by a reset") << bracketed + "\x1b" "c" << "a" << "a";
    // A character without a byte is offered as a typed one is: the owner refuses it.
    QTest::newRow("a character above 0xff stays for the owner")
        << bracketed << "\u00e9" + euro + "x" << "\x1b[200~\u00e9" + euro + "x\x1b[201~";
}

void TestConsoleScreen::paste()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, pasted);
    QFETCH(QString, sent);

    ConsoleScreen screen(5, 20);
    screen.feed(received);
    // A reply owed before stays owed, and is not part of the paste.
    screen.feed("\x1b[6n");
    QCOMPARE(screen.pasteCharacters(pasted), sent);
    QCOMPARE(screen.takeOutput(), QByteArray("\x1b[1;1R"));
}

void TestConsoleScreen::rowColumns_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("columns");

    // The columns list has one more entry than the text: the column after the last character.
    QTest::newRow("plain, trailing blanks left out") << QByteArray("ab c  ") << QStringLiteral("ab c") << QList<int>{0, 1, 2, 3, 4};
    // Each 漢 takes two cells, so "b" starts at column 3 and the row ends at column 6.
    QTest::newRow("wide characters take two cells")
        << QByteArray("a\xe6\xbc\xa2" "b\xe6\xbc\xa2") << QStringLiteral("a\u6f22b\u6f22") << QList<int>{0, 1, 3, 4, 6};
    // The emoji is two UTF-16 units, both at column 0, and takes two cells, so "x" is at column 2.
    QTest::newRow("beyond the BMP: two units, one column")
        << QByteArray("\xf0\x9f\x98\x80x") << QString::fromUtf8("\xf0\x9f\x98\x80x") << QList<int>{0, 0, 2, 3};
    QTest::newRow("empty row") << QByteArray("") << QString() << QList<int>{0};
}

void TestConsoleScreen::rowColumns()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QList<int>, columns);
    ConsoleScreen screen(3, 20);
    screen.feed(bytes);
    QCOMPARE(screen.rowText(0), text);
    const std::vector<int> got = screen.rowColumns(0);
    QCOMPARE(QList<int>(got.cbegin(), got.cend()), columns);
}

namespace {
// All a screen shows and owes: its scroll-back and rows with their looks, the
// cursor, the modes that change keys, and the bytes it owes its peer.
QStringList everything(ConsoleScreen &screen)
{
    QStringList all;
    // Walks from the oldest scroll-back row, at a negative index, down to the last screen row.
    for (int row = -screen.scrollbackRows(); row < screen.rows(); ++row) {
        QString line = screen.rowText(row) + u'|';
        // Looks of the rows near the screen; the text of all.
        for (int column = 0; row >= -50 && column < screen.columns(); ++column) {
            const Cell c = screen.cell(row, column);
            line += QStringLiteral("%1.%2.%3 ").arg(c.fg).arg(c.bg).arg(c.attrs);
        }
        all << line;
    }
    // What the Up key sends shows whether the cursor-key mode is on.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    all << QStringLiteral("cursor %1,%2 visible %3 alt %4 up %5")
               .arg(screen.cursorRow())
               .arg(screen.cursorColumn())
               .arg(screen.cursorVisible())
               .arg(screen.altScreen())
               .arg(screen.keyCharacters(up));
    // Taking the output also empties it, so each screen can be described only once.
    all << QString::fromLatin1(screen.takeOutput().toHex());
    return all;
}

// What happens between holding the bytes and feeding `after`, which must draw everything still
// held.
enum class Between { Nothing, ByteAtATime, Resize, FeedNow, Key, Clear, PastTheBound };
} // namespace
Q_DECLARE_METATYPE(Between)

void TestConsoleScreen::heldBytes_data()
{
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<Between>("between");
    QTest::addColumn<QByteArray>("after");

    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += "\x1b[3" + QByteArray::number(i % 8) + "mline " + QByteArray::number(i) + " of a boot log\r\n";
    // Seventy characters are wider than sixty columns, so the last line wraps.
    const QByteArray wide(70, 'w');
    QTest::newRow("drawn when read") << lines << Between::Nothing << QByteArray();
    QTest::newRow("held a byte at a time") << lines + wide << Between::ByteAtATime << QByteArray("\r\nafter");
    // Both screens shrink; the held bytes must be drawn at 10 by 60 before the resize, as those of
    // the screen fed at once were.
    QTest::newRow("drawn at the size they came at") << lines + wide << Between::Resize << QByteArray("\r\nafter");
    // A direct feed on the holding screen must first draw what it held, so "held " comes before
    // "now ".
    QTest::newRow("before bytes fed at once") << QByteArray("held ") << Between::FeedNow << QByteArray("fed");
    QTest::newRow("modes change keys") << QByteArray("\x1b[?1h\x1b[?25l") << Between::Key << QByteArray();
    // Held reports and queries owe no reply, since the screen fed at once discards its replies;
    // the CSI 5n in after must be answered by both.
    QTest::newRow("owe their peer nothing") << QByteArray("\x1b[6n\x1b[c") << Between::Nothing
                                            << QByteArray("\x1b[5n");
    QTest::newRow("alternate screen") << QByteArray("main\x1b[?1049halt") << Between::Nothing << QByteArray("!");
    QTest::newRow("gone with a clear") << lines << Between::Clear << QByteArray("new");
    QTest::newRow("past the bound") << QByteArray() << Between::PastTheBound << QByteArray("end");
}

void TestConsoleScreen::heldBytes()
{
    QFETCH(QByteArray, held);
    QFETCH(Between, between);
    QFETCH(QByteArray, after);

    // The same bytes fed as they came, and held until looked at: one screen.
    ConsoleScreen now(10, 60);
    ConsoleScreen later(10, 60);
    // Each step runs on the screen fed at once (hold false) and then on the holding one (hold
    // true).
    const auto both = [&](const std::function<void(ConsoleScreen &, bool)> &step) {
        step(now, false);
        step(later, true);
    };
    both([&](ConsoleScreen &s, bool hold) {
        if (hold && between == Between::ByteAtATime) {
            for (const char byte : held)
                s.feedLater(QByteArray(1, byte));
        } else if (hold) {
            s.feedLater(held);
        } else {
            s.feed(held);
        }
        // A screen out of view owes nothing for what it draws.
        if (!hold)
            s.takeOutput();
    });
    // Nothing is drawn yet, so every held byte is still counted.
    if (!held.isEmpty())
        QCOMPARE(later.heldBytes(), held.size());
    switch (between) {
    case Between::Nothing:
    case Between::ByteAtATime:
        break;
    case Between::Resize:
        both([](ConsoleScreen &s, bool) { s.resize(8, 40); });
        break;
    case Between::FeedNow:
        both([](ConsoleScreen &s, bool) { s.feed("now "); });
        break;
    case Between::Key: {
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        // The keys already follow the held ?1h, so Up sends the application form, ESC O A, before
        // anything is drawn.
        QCOMPARE(later.keyCharacters(up), QStringLiteral("\x1bOA"));
        break;
    }
    case Between::Clear:
        both([](ConsoleScreen &s, bool) { s.clear(); });
        QCOMPARE(later.heldBytes(), qsizetype(0));
        break;
    case Between::PastTheBound: {
        // A line a block, so the scroll-back shows which blocks were drawn.
        QByteArray block(64 * 1024, 'x');
        // Three blocks of 64 KiB more than kMaxHeldBytes can hold, so the bound is crossed.
        const qsizetype blocks = ConsoleScreen::kMaxHeldBytes / block.size() + 3;
        for (qsizetype i = 0; i < blocks; ++i) {
            // Labels each block in its first eight bytes: i = 7 gives "100000007", and right(8)
            // gives "00000007".
            block.replace(0, 8, QByteArray::number(100000000 + i).right(8));
            block[block.size() - 1] = '\n';
            both([&](ConsoleScreen &s, bool hold) {
                if (hold)
                    s.feedLater(QByteArray(block));
                else
                    s.feed(block);
            });
            // The bound holds after every block, so part of what was held has been drawn before
            // the final feed.
            QVERIFY(later.heldBytes() <= ConsoleScreen::kMaxHeldBytes);
        }
        QVERIFY(later.heldBytes() > 0);
        break;
    }
    }
    // `after` is fed at once, which draws what is held first; the two screens must then match in
    // every respect.
    both([&](ConsoleScreen &s, bool) { s.feed(after); });
    QCOMPARE(later.heldBytes(), qsizetype(0));
    QCOMPARE(everything(later), everything(now));
}

QTEST_MAIN(TestConsoleScreen)
#include "test_console_screen.moc"
