// What a pane shows and what the user does with it beyond editing: line ends,
// control marks, the two directions of the combined pane, the hex view, find,
// copy and paste that send nothing, and view choices kept across runs.
#include "blocked_settings.h"
#include "pane/settings_writes.h"
#include "pane/hex_dump.h"
#include "pane/pane_find.h"
#include "pane/terminal_pane.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A shown pane whose owner lets every character through and keeps what it was
// offered: what the window would send.
struct PaneFixture
{
    std::unique_ptr<TerminalPane> pane = std::make_unique<TerminalPane>();
    QString offered;

    explicit PaneFixture(QSize size = QSize(320, 160))
    {
        QObject::connect(pane.get(), &TerminalPane::KeyPress, [this](KeyPressEventArgs &e) {
            offered += QString::fromUcs4(&e.KeyChar, 1);
        });
        pane->resize(size);
        pane->show();
    }

    // A key as a real X11 keyboard delivers it: Ctrl with a letter carries its code.
    void press(int key, Qt::KeyboardModifiers mods, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(pane.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QCoreApplication::sendEvent(pane.get(), &release);
    }

    int rowOf(qsizetype offset) const { return pane->characterRect(offset).top(); }

    QImage drawn()
    {
        pane->setSelection(0, 0);
        pane->clearFocus();
        return pane->viewport()->grab().toImage();
    }
};

QString latin1(const char *bytes, qsizetype n)
{
    return QString::fromLatin1(bytes, n);
}

// Which of two colours a character's ink is drawn in: the link colour (pure red
// here), the text colour (pure blue), neither or both.
QString inkIn(const QImage &image, const QRect &rect)
{
    bool red = false;
    bool blue = false;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red = red || c.red() - c.blue() > 100;
            blue = blue || c.blue() - c.red() > 100;
        }
    }
    return red && blue ? QStringLiteral("both") : red ? QStringLiteral("link") : blue ? QStringLiteral("text") : QStringLiteral("none");
}

} // namespace

class TestPaneView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lineEndsStartRows_data();
    void lineEndsStartRows();
    void marksLookApart();
    void lineEndMarksOnlyWhenAsked();
    void directions();
    void hexView();
    void find_data();
    void find();
    void findInAPaneOfTenMillion();
    void findWorkPerTurn_data();
    void findWorkPerTurn();
    void findBoxCoversNoMatch();
    void bottomBarCoversNoRow();
    void copyAndPasteThatSendNothing_data();
    void copyAndPasteThatSendNothing();
    void viewChoicesKept();
    void viewChoicesWrittenOnceSettled();
    void viewChoicesNotWrittenAreTold();
    void readersAskFirst();
};

void TestPaneView::initTestCase()
{
    // Settings go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_pane_view"));
    QSettings().clear();
}

void TestPaneView::lineEndsStartRows_data()
{
    QTest::addColumn<QStringList>("appends");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("rowStarts"); // offsets that start a row below the one before

    QTest::newRow("CR LF") << QStringList{"RX > one\r\ntwo"} << "RX > one\r\ntwo" << QList<int>{10};
    QTest::newRow("CR LF, LF a tick later") << QStringList{"RX > one\r", "\ntwo"} << "RX > one\r\ntwo" << QList<int>{10};
    QTest::newRow("lone CR") << QStringList{"RX > one\rtwo"} << "RX > one\rtwo" << QList<int>{9};
    QTest::newRow("LF") << QStringList{"RX > one\ntwo\nthree"} << "RX > one\ntwo\nthree" << QList<int>{9, 13};
}

void TestPaneView::lineEndsStartRows()
{
    QFETCH(QStringList, appends);
    QFETCH(QString, text);
    QFETCH(QList<int>, rowStarts);

    PaneFixture f;
    f.pane->resetText(QString());
    for (const QString &piece : std::as_const(appends))
        f.pane->appendText(piece, PaneDirection::Received);
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));

    // What the pane holds and what copy gives do not change.
    QCOMPARE(f.pane->text(), text);
    f.pane->selectAll();
    f.pane->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);

    int row = f.rowOf(0);
    for (int i = 1; i < text.size(); ++i) {
        const int top = f.rowOf(i);
        if (rowStarts.contains(i)) {
            QVERIFY2(top > row, qPrintable(QString::number(i)));
            row = top;
        } else {
            QVERIFY2(top == row, qPrintable(QString::number(i)));
        }
    }
}

void TestPaneView::marksLookApart()
{
    // Every code without a glyph of its own draws a mark unlike every other's.
    PaneFixture f;
    f.pane->setShowLineEnds(true);
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    f.pane->resetText(QString());
    const QImage blank = f.drawn();
    QHash<QByteArray, int> seen;
    QList<int> codes;
    for (int c = 0; c < 0x20; ++c)
        codes << c;
    for (int c = 0x7F; c < 0xA0; ++c)
        codes << c;
    QCOMPARE(codes.size(), 65);
    for (const int code : std::as_const(codes)) {
        // Appended: in a reset '\n' is the box's own line break, not the byte.
        f.pane->resetText(QString());
        f.pane->appendText(QString(QChar(char16_t(code))));
        const QImage image = f.drawn();
        QVERIFY2(image != blank, qPrintable(QString::number(code, 16)));
        const QByteArray bits(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        QVERIFY2(!seen.contains(bits), qPrintable(QStringLiteral("%1 looks like %2").arg(code, 0, 16).arg(seen.value(bits), 0, 16)));
        seen.insert(bits, code);
        // As tall as a lower-case letter at least: the mark's ink spans the row.
        const QRect rect = f.pane->characterRect(0);
        QVERIFY(rect.height() >= QFontMetrics(f.pane->font()).xHeight());
        QVERIFY(rect.width() > 0);
    }
    // Readers get the pictures, one character for each byte, as before.
    f.pane->resetText(latin1("\x00\x1b\x7f", 3));
    QCOMPARE(f.pane->shownText(0, 3), QStringLiteral("\u2400\u241b\u2421"));
}

void TestPaneView::lineEndMarksOnlyWhenAsked()
{
    PaneFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    f.pane->resetText(QStringLiteral("ab"));
    const QImage plain = f.drawn();
    f.pane->resetText(QStringLiteral("ab\r"));
    f.pane->setSelection(2, 2);
    // No mark: the row looks as without the CR (only a new row follows).
    QCOMPARE(f.pane->characterRect(1).top(), f.pane->characterRect(0).top());
    f.pane->setShowLineEnds(true);
    QVERIFY(f.drawn() != plain);
    QVERIFY(f.pane->characterRect(2).width() > 2);
    f.pane->setShowLineEnds(false);
    f.pane->resetText(QStringLiteral("ab\r"));
    QCOMPARE(f.drawn().copy(0, 0, 40, 20), plain.copy(0, 0, 40, 20));
}

void TestPaneView::directions()
{
    PaneFixture f(QSize(640, 160)); // wide enough for the hex view's character column
    f.pane->setTellsDirections(true);
    f.pane->resetText(QStringLiteral(" > "));
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    f.pane->setFocus();
    // A loopback board: each typed byte comes back.
    f.pane->appendText(QStringLiteral("H"), PaneDirection::Sent);
    f.pane->appendText(QStringLiteral("H"), PaneDirection::Received);
    f.press(Qt::Key_I, Qt::NoModifier, QStringLiteral("i")); // typed at the caret: sent
    f.pane->appendText(QStringLiteral("i"), PaneDirection::Received);
    QCOMPARE(f.pane->text(), QStringLiteral(" > HHii"));
    QCOMPARE(f.offered, QStringLiteral("i"));

    const PaneDirection U = PaneDirection::Unmarked, S = PaneDirection::Sent, R = PaneDirection::Received;
    const QList<PaneDirection> expected{U, U, U, S, R, S, R};
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(f.pane->directionAt(i) == expected[i], qPrintable(QString::number(i)));

    // Drawn apart: the same letter in the two colours, sent in the link colour.
    QPalette pal = f.pane->palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::blue);
    pal.setColor(QPalette::Link, Qt::red);
    f.pane->setPalette(pal);
    const QImage image = f.drawn();
    QCOMPARE_NE(image.copy(f.pane->characterRect(3)), image.copy(f.pane->characterRect(4)));
    QCOMPARE(inkIn(image, f.pane->characterRect(3)), QStringLiteral("link"));
    QCOMPARE(inkIn(image, f.pane->characterRect(4)), QStringLiteral("text"));
    // The hex view tells them apart as well, in the hex digits and the characters.
    f.pane->setHexView(true);
    const QImage hex = f.drawn();
    QCOMPARE(inkIn(hex, f.pane->characterRect(3)), QStringLiteral("link"));
    QCOMPARE(inkIn(hex, f.pane->characterRect(4)), QStringLiteral("text"));
    // A character cell of the dump, a pixel in from each side.
    const QRect digits3 = f.pane->characterRect(3);
    const qreal cell = (f.pane->characterRect(6).left() - digits3.left()) / 9.0;
    const auto characterCell = [&](int i) {
        const qreal x = digits3.left() + (HexDump::characterColumn(i) - HexDump::hexColumn(3)) * cell;
        return QRect(int(x) + 1, digits3.top(), int(cell) - 2, digits3.height());
    };
    QCOMPARE(inkIn(hex, characterCell(3)), QStringLiteral("link"));
    QCOMPARE(inkIn(hex, characterCell(4)), QStringLiteral("text"));
    f.pane->setHexView(false);

    // Readers get the direction as a text attribute, run by run.
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.pane.get());
    QVERIFY(iface && iface->textInterface());
    int start = -1;
    int end = -1;
    QVERIFY(iface->textInterface()->attributes(3, &start, &end).contains(QLatin1String("talvoren-direction:sent")));
    QCOMPARE(start, 3);
    QCOMPARE(end, 4);
    QVERIFY(iface->textInterface()->attributes(6, &start, &end).contains(QLatin1String("talvoren-direction:received")));

    // Clear starts afresh.
    f.pane->resetText(QStringLiteral(" > "));
    for (int i = 0; i < 3; ++i)
        QVERIFY(f.pane->directionAt(i) == U);
    f.pane->appendText(QStringLiteral("x"), PaneDirection::Received);
    QVERIFY(f.pane->directionAt(3) == R);
}

void TestPaneView::hexView()
{
    PaneFixture f(QSize(640, 200));
    f.pane->resetText(QString());
    f.pane->appendText(latin1("Hello\r\n\0ABCDEFGHIJ", 18), PaneDirection::Received);
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    f.pane->setHexView(true);

    // Byte 16 starts the second row of 16; a byte's hex digits lie left of its character.
    QVERIFY(f.pane->characterRect(16).top() > f.pane->characterRect(15).top());
    QCOMPARE(f.pane->characterRect(0).top(), f.pane->characterRect(15).top());
    QCOMPARE(f.pane->offsetAt(f.pane->characterRect(5).center()), 5);

    // Readers get what shows: the dump, and their offsets in it.
    const QByteArray bytes("Hello\r\n\0ABCDEFGHIJ", 18);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(f.pane.get());
    QVERIFY(iface && iface->textInterface());
    QAccessibleTextInterface *reader = iface->textInterface();
    const QString dump = QString::fromLatin1(HexDump::rows(bytes));
    QCOMPARE(iface->text(QAccessible::Value), dump);
    QCOMPARE(reader->characterCount(), dump.size());
    QCOMPARE(reader->text(79, 84), QStringLiteral("00000"));
    f.pane->setSelection(17, 17);
    QCOMPARE(reader->cursorPosition(), 79 + HexDump::hexColumn(1));
    reader->setSelection(0, 79 + HexDump::hexColumn(0), 79 + HexDump::characterColumn(1));
    QCOMPARE(f.pane->anchorPosition(), 16);
    QCOMPARE(f.pane->caretPosition(), 17);

    // Copy gives what shows: the hex digits, a row to a line.
    f.pane->setSelection(14, 18);
    f.pane->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("47 48\n49 4a"));
    f.pane->selectAll();
    f.pane->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("48 65 6c 6c 6f 0d 0a 00 41 42 43 44 45 46 47 48\n49 4a"));

    // Typing still sends, and edits nothing here.
    f.pane->setFocus();
    f.pane->setSelection(18, 18);
    f.press(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    f.press(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    QCOMPARE(f.offered, latin1("z\b", 2));
    QCOMPARE(f.pane->text(), latin1("Hello\r\n\0ABCDEFGHIJ", 18));

    // Bytes that arrive go on at the end; back in the text view nothing changed.
    f.pane->appendText(QStringLiteral("K"), PaneDirection::Received);
    QVERIFY(f.pane->characterRect(18).top() == f.pane->characterRect(16).top());
    f.pane->setHexView(false);
    QCOMPARE(f.pane->text(), latin1("Hello\r\n\0ABCDEFGHIJK", 19));
    QVERIFY(f.pane->characterRect(7).top() > f.pane->characterRect(0).top());
}

void TestPaneView::find_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("steps"); // next / previous
    QTest::addColumn<QList<int>>("starts");  // match start after each step; -1 none
    QTest::addColumn<QString>("text");       // the caret at its end

    const QString abc = QStringLiteral("abc abc abc");
    QTest::newRow("next wraps to the start") << false << "abc" << QStringList{"next", "next", "next", "next"}
                                             << QList<int>{0, 4, 8, 0} << abc;
    QTest::newRow("previous from the end, and round") << false << "abc" << QStringList{"previous", "previous", "previous", "previous"}
                                                      << QList<int>{8, 4, 0, 8} << abc;
    QTest::newRow("next then back") << false << "bc a" << QStringList{"next", "next", "previous"} << QList<int>{1, 5, 1} << abc;
    QTest::newRow("not there") << false << "abd" << QStringList{"next", "previous"} << QList<int>{-1, -1} << abc;
    // Round the end, a match that spans where the find started is still found.
    QTest::newRow("the only match, again and again") << false << "c abc a" << QStringList{"next", "next", "previous", "previous"}
                                                     << QList<int>{2, 2, 2, 2} << abc;
    QTest::newRow("hex bytes") << true << "63 20" << QStringList{"next", "next", "next"} << QList<int>{2, 6, 2} << abc;
    QTest::newRow("hex, not hex") << true << "6g" << QStringList{"next"} << QList<int>{-1} << abc;
    // An odd digit is no byte: refused, not read as 06 36.
    QTest::newRow("hex, an odd digit") << true << "636" << QStringList{"next", "previous"} << QList<int>{-1, -1}
                                       << latin1("x\x06" "6y", 4);
    QTest::newRow("hex, spaced and upper case") << true << "0D 0a" << QStringList{"next"} << QList<int>{1} << latin1("x\r\ny", 4);
}

void TestPaneView::find()
{
    QFETCH(bool, hex);
    QFETCH(QString, query);
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, starts);
    QFETCH(QString, text);

    PaneFixture f;
    f.pane->resetText(QString());
    f.pane->appendText(text);
    f.pane->setHexView(hex);
    QSignalSpy finished(f.pane.get(), &TerminalPane::findFinished);
    for (int i = 0; i < steps.size(); ++i) {
        if (i == 0)
            f.pane->find(query, steps[i] == QLatin1String("previous") ? QTextDocument::FindBackward : QTextDocument::FindFlags());
        else if (steps[i] == QLatin1String("next"))
            f.press(Qt::Key_F3, Qt::NoModifier);
        else
            f.press(Qt::Key_F3, Qt::ShiftModifier);
        QTRY_COMPARE(finished.size(), i + 1);
        const bool found = finished.at(i).at(0).toBool();
        QCOMPARE(found ? int(f.pane->matchStart()) : -1, starts[i]);
        if (found)
            QCOMPARE(f.pane->matchEnd() - f.pane->matchStart(), hex ? 2 : query.size());
    }
    // F3 sends nothing.
    QCOMPARE(f.offered, QString());
}

void TestPaneView::findInAPaneOfTenMillion()
{
    // A find through a long pane runs in slices: the window gets its events between them.
    PaneFixture f;
    QString text(10'000'000, u'x');
    text.replace(100, 3, QStringLiteral("abc"));
    f.pane->resetText(text);
    f.pane->setSelection(200, 200);
    QSignalSpy finished(f.pane.get(), &TerminalPane::findFinished);
    f.pane->find(QStringLiteral("abc"));
    QVERIFY(f.pane->isFinding());
    int turns = 0;
    while (finished.isEmpty()) {
        QCoreApplication::processEvents();
        ++turns;
    }
    QVERIFY(turns > 1);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(f.pane->matchStart(), 100);
}

void TestPaneView::findWorkPerTurn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<qsizetype>("expected"); // match start; -1 none

    // Repetitive text and a long pattern: a naive search compares most of the
    // pattern at every place: a slice times the pattern in one turn.
    const QByteArray a(600'000, 'a');
    const QByteArray b5000 = 'b' + QByteArray(4'999, 'a');
    QTest::newRow("b then 4 999 a, not there") << a << b5000 << false << qsizetype(-1);
    QTest::newRow("b then 4 999 a, not there, backward") << a << b5000 << true << qsizetype(-1);
    QTest::newRow("b then 4 999 a, at the very end") << a + b5000 << b5000 << false << a.size();
    QTest::newRow("b then 4 999 a, at the start, backward") << b5000 + a << b5000 << true << qsizetype(0);
    QTest::newRow("32 767 a then b") << a << QByteArray(32'766, 'a') + 'b' << false << qsizetype(-1);
    QTest::newRow("32 767 a then b, backward") << a << 'b' + QByteArray(32'766, 'a') << true << qsizetype(-1);
    QTest::newRow("a short one") << a + "xyz" + a << QByteArray("xyz") << false << a.size();
    // Slices overlap by the pattern less one, so that no match falls between two:
    // one across where a slice ends, one across where the next begins.
    const qsizetype slice = PaneFind::kSlice;
    const auto xyzAt = [](qsizetype at) { return QByteArray(2 * PaneFind::kSlice, 'a').replace(at, 3, "xyz"); };
    for (const qsizetype at : {slice - 2, slice + 1}) {
        QTest::addRow("xyz across a slice's edge, at %lld", qlonglong(at)) << xyzAt(at) << QByteArray("xyz") << false << at;
        const qsizetype back = 2 * slice - at - 3; // the same place, seen from the end
        QTest::addRow("xyz across a slice's edge, at %lld, backward", qlonglong(back))
            << xyzAt(back) << QByteArray("xyz") << true << back;
    }
}

void TestPaneView::findWorkPerTurn()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, needle);
    QFETCH(bool, backward);
    QFETCH(qsizetype, expected);

    PaneLines lines;
    lines.replace(0, 0, {text});
    PaneFind find(lines);
    QSignalSpy found(&find, &PaneFind::found);
    QSignalSpy notFound(&find, &PaneFind::notFound);
    find.start(needle, backward ? text.size() : 0, backward ? PaneFind::Direction::Backward : PaneFind::Direction::Forward);
    QTRY_VERIFY_WITH_TIMEOUT(!find.isRunning(), 60'000);
    QCOMPARE(found.isEmpty() ? qsizetype(-1) : found.at(0).at(0).value<qsizetype>(), expected);
    QCOMPARE(notFound.size(), expected < 0 ? 1 : 0);
    // A turn of the event loop costs work in proportion to the slice and the
    // pattern, not to their product.
    const qint64 bound = 4 * (PaneFind::kSlice + needle.size());
    QVERIFY2(find.costliestTurn() <= bound,
             qPrintable(QStringLiteral("%1 comparisons in one turn, bound %2").arg(find.costliestTurn()).arg(bound)));
    QVERIFY(find.costliestTurn() > 0);
}

void TestPaneView::findBoxCoversNoMatch()
{
    // A match on the top row, where the box stands: it shows beside the box.
    PaneFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("row %1 abcdefghijklmnopq\n").arg(i, 2, 10, QLatin1Char('0'));
    f.pane->resetText(text);
    f.pane->setSelection(0, 0);
    QSignalSpy finished(f.pane.get(), &TerminalPane::findFinished);
    for (const QString &query : {QStringLiteral("row 00 abcdefghijklmnopq"), QStringLiteral("row 25 abcdefghijklmnopq"),
                                 QStringLiteral("row 39 abcdefghijklmnopq")}) {
        f.pane->showFindBox();
        auto *box = f.pane->findChild<QLineEdit *>(QStringLiteral("findBox"));
        QVERIFY(box && box->isVisible());
        box->setText(query);
        QTest::keyClick(box, Qt::Key_Return);
        QTRY_VERIFY(!finished.isEmpty());
        QVERIFY(finished.takeLast().at(0).toBool());
        for (qsizetype at = f.pane->matchStart(); at < f.pane->matchEnd(); ++at) {
            const QRect shown = f.pane->characterRect(at);
            QVERIFY2(f.pane->viewport()->rect().contains(shown), qPrintable(query));
            QVERIFY2(!box->geometry().intersects(shown.translated(f.pane->viewport()->pos())), qPrintable(query));
        }
    }
    // Escape closes it, and the text takes the room back.
    const int rowsOpen = f.pane->viewport()->height();
    QTest::keyClick(f.pane->findChild<QLineEdit *>(QStringLiteral("findBox")), Qt::Key_Escape);
    QVERIFY(!f.pane->isFindBoxShown());
    QVERIFY(f.pane->viewport()->height() > rowsOpen);
    QCOMPARE(f.offered, QString());
}

void TestPaneView::bottomBarCoversNoRow()
{
    // The owner's bar along the bottom: the newest row shows above it, with the
    // find box open or not, and the text takes the room back when the bar goes.
    PaneFixture f;
    QVERIFY(QTest::qWaitForWindowExposed(f.pane.get()));
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("row %1\n").arg(i);
    f.pane->resetText(text + QStringLiteral("last"));
    const qsizetype last = f.pane->characterCount() - 1;
    auto *bar = new QLineEdit;
    f.pane->addBottomBar(bar);
    const int fullHeight = f.pane->viewport()->height();
    const auto newestRowShows = [&] {
        const QRect shown = f.pane->characterRect(last);
        return f.pane->viewport()->rect().contains(shown)
            && (bar->isHidden() || !bar->geometry().intersects(shown.translated(f.pane->viewport()->pos())));
    };
    for (const bool finding : {false, true, false}) {
        if (finding)
            f.pane->showFindBox();
        else
            f.pane->hideFindBox();
        const int withoutBar = f.pane->viewport()->height();
        QCOMPARE(withoutBar < fullHeight, finding);
        bar->show();
        QVERIFY2(newestRowShows(), finding ? "find box open" : "find box closed");
        QCOMPARE(bar->geometry().top(), f.pane->viewport()->geometry().bottom() + 1);
        QCOMPARE(f.pane->viewport()->height(), withoutBar - bar->height());
        bar->hide();
        QVERIFY(newestRowShows());
        QCOMPARE(f.pane->viewport()->height(), withoutBar);
    }
    // The bar goes along as the pane is resized.
    bar->show();
    f.pane->resize(f.pane->width() + 80, f.pane->height() + 40);
    QVERIFY(newestRowShows());
    QCOMPARE(bar->geometry(), QRect(f.pane->viewport()->geometry().bottomLeft() + QPoint(0, 1),
                                    QSize(f.pane->viewport()->width(), bar->height())));
}

void TestPaneView::copyAndPasteThatSendNothing_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("text");

    // The pane holds "abc def" with "abc" selected; the clipboard holds "Q".
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    QTest::newRow("Ctrl+Insert copies, sends nothing") << int(Qt::Key_Insert) << ctrl << "" << "" << "abc" << "abc def";
    QTest::newRow("Shift+Insert pastes, sends nothing") << int(Qt::Key_Insert) << shift << "" << "" << "Q" << "Q def";
    QTest::newRow("Shift+Delete cuts, sends nothing") << int(Qt::Key_Delete) << shift << "" << "" << "abc" << " def";
    // Ctrl+C sends its control code and, once sent, acts as the box's copy.
    QTest::newRow("Ctrl+C sends 3") << int(Qt::Key_C) << ctrl << "\x03" << "\x03" << "abc" << "abc def";
    QTest::newRow("Ctrl+Shift+C sends 3") << int(Qt::Key_C) << (ctrl | shift) << "\x03" << "\x03" << "Q" << "abc def";
    QTest::newRow("Ctrl+V sends 22") << int(Qt::Key_V) << ctrl << "\x16" << "\x16" << "Q" << "Q def";
}

void TestPaneView::copyAndPasteThatSendNothing()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, keyText);
    QFETCH(QString, offered);
    QFETCH(QString, clipboard);
    QFETCH(QString, text);

    PaneFixture f;
    f.pane->resetText(QStringLiteral("abc def"));
    f.pane->setSelection(0, 3);
    QGuiApplication::clipboard()->setText(QStringLiteral("Q"));
    f.press(key, Qt::KeyboardModifiers(modifiers), keyText);

    QCOMPARE(f.offered, offered);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(f.pane->text(), text);
}

void TestPaneView::viewChoicesKept()
{
    const QString key = QStringLiteral("panes/txtIn");
    {
        PaneFixture f;
        f.pane->setSettingsKey(key);
        QCOMPARE(f.pane->isHexView(), false);
        f.pane->setShowLineEnds(true);
        f.pane->setHexView(true);
        f.pane->setFixedWidthFont(true);
        f.press(Qt::Key_Plus, Qt::ControlModifier);
        f.press(Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(f.pane->textSizeStep(), 2);
        QCOMPARE(f.offered, QString());
    }
    // The next run: the same pane comes back as it was left; another pane keeps its own.
    PaneFixture again;
    again.pane->setSettingsKey(key);
    QVERIFY(again.pane->showsLineEnds());
    QVERIFY(again.pane->isHexView());
    QVERIFY(again.pane->usesFixedWidthFont());
    QCOMPARE(again.pane->textSizeStep(), 2);
    PaneFixture other;
    other.pane->setSettingsKey(QStringLiteral("panes/txtOut"));
    QVERIFY(!other.pane->showsLineEnds());
    QVERIFY(!other.pane->isHexView());
    QCOMPARE(other.pane->textSizeStep(), 0);
    // A larger text size shows larger rows.
    QVERIFY(again.pane->characterRect(0).height() > other.pane->characterRect(0).height());
}

void TestPaneView::viewChoicesWrittenOnceSettled()
{
    // Ten wheel steps, a hex view and a time column in a burst: the settings file
    // is left alone until the changes settle, then written once with where they ended.
    const QString key = QStringLiteral("panes/burst");
    const QString fileName = QSettings().fileName();
    const auto onDisk = [&fileName] {
        QFile file(fileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    PaneFixture f;
    f.pane->setSettingsKey(key);
    f.pane->setHexView(true);
    f.pane->setHexView(false);
    const QByteArray before = onDisk();
    for (int i = 0; i < 10; ++i) {
        QWheelEvent wheel(QPointF(10, 10), f.pane->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.pane->viewport(), &wheel);
    }
    f.pane->setHexView(true);
    f.pane->setTimeColumn(TimeColumn::SinceRowBefore);
    QCOMPARE(f.pane->textSizeStep(), 10);
    QCOMPARE(onDisk(), before);
    QTRY_VERIFY(onDisk().contains("textSizeStep=10"));
    QVERIFY(onDisk().contains("hexView=true"));
    QVERIFY(onDisk().contains("timeColumn=2"));
    QCOMPARE(QSettings().value(key + QStringLiteral("/textSizeStep")).toInt(), 10);
    // A change still waiting when the pane takes another key is kept under its own.
    f.pane->setTextSizeStep(5);
    f.pane->setSettingsKey(QStringLiteral("panes/another"));
    QCOMPARE(QSettings().value(key + QStringLiteral("/textSizeStep")).toInt(), 5);
    f.pane->setSettingsKey(key);
    // A change still waiting when the pane goes is kept.
    f.pane->setTextSizeStep(3);
    f.pane.reset();
    QCOMPARE(QSettings().value(key + QStringLiteral("/textSizeStep")).toInt(), 3);
}

void TestPaneView::viewChoicesNotWrittenAreTold()
{
    BlockedSettings blocked;
    QVERIFY(blocked.isValid());
    blocked.block();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be written")));
    {
        PaneFixture f;
        f.pane->setSettingsKey(QStringLiteral("panes/txtIn"));
        f.pane->setHexView(true);
    } // written as the pane goes
    blocked.unblock();
    QVERIFY(SettingsWrites::failed());
}

void TestPaneView::readersAskFirst()
{
    // Asking Qt whether a reader is active starts the accessibility bridge: a pane
    // does not ask while it is built and filled, only once Qt or a reader has
    // made its accessible interface.
    TerminalPane pane;
    pane.resetText(QStringLiteral("RX > "));
    pane.appendText(QStringLiteral("abc"), PaneDirection::Received);
    pane.selectAll();
    pane.resetText(QStringLiteral("RX > "));
    QVERIFY(!pane.readerAsked());
    QVERIFY(QAccessible::queryAccessibleInterface(&pane));
    QVERIFY(pane.readerAsked());
}

QTEST_MAIN(TestPaneView)
#include "test_pane_view.moc"
