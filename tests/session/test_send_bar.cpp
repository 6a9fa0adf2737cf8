// The send bar on its own, with a history and no window. A paste longer than the
// bar takes is refused whole, by every way a paste comes in, before the line edit
// sees it; a long input that is taken is held by the bar, not the line edit, and
// goes out whole, byte for byte; a held input is edited at its end or whole.
#include "session/send_bar.h"
#include "session/send_history.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using SendSyntax::LineEnd;
using SendSyntax::Mode;

namespace {

// The ways Bar::paste can bring text into the line edit. Both the refusal rows and the hold rows
// run through each one, so a limit kept on only one path shows up as a failing row.
enum class PasteBy { CtrlV, ShiftInsert, MiddleClick, MenuPaste, Drop };

// What the bar holds before the paste.
enum class Before { Nothing, ShortText, HeldInput };

// The escape control character as a single QChar. The row that fills the bar to the most it takes
// uses it, and in text mode each one gives byte 0x1b.
const QChar kEsc(char16_t(0x1b));

// Joins `times` copies of `piece`, reserving the whole size first so large rows build in one
// allocation. For example, the five characters A, T, ESC, backslash and r, repeated 140 000 times,
// give 700 000 characters.
QString repeated(const QString &piece, qsizetype times)
{
    QString out;
    out.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The byte twin of the QString overload, so expected bytes are built the same way as the input.
// "AT\x1b\r" is four bytes, so 140 000 copies give 560 000 bytes.
QByteArray repeated(const QByteArray &piece, qsizetype times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A held input, longer than the line edit shows: "AT␛\r" in text mode.
QString heldText()
{
    // Each piece is five characters, repeated kMaxShown times, which gives 5 × kMaxShown
    // characters and so always more than the line edit shows. In text mode the backslash-r escape
    // becomes one CR byte, so each piece sends four bytes.
    return repeated(QStringLiteral("AT\x1b\\r"), SendBar::kMaxShown);
}

// Each character 0 to 255 `times` over, the backslash as 'B' (it would start an
// escape), and the bytes it gives in text mode.
QString everyByteText(int times)
{
    // Builds 256 characters per round with code points 0 to 255, which text mode sends as single
    // bytes. For example, 20 rounds give 5120 characters.
    QString all;
    for (int round = 0; round < times; ++round)
        for (int c = 0; c < 256; ++c)
            all += QChar(char16_t(c == '\\' ? 'B' : c));
    return all;
}

// Same order and the same backslash swap as everyByteText, so the two compare byte for byte.
// char(c) above 127 still stores that byte.
QByteArray everyByte(int times)
{
    QByteArray all;
    for (int round = 0; round < times; ++round)
        for (int c = 0; c < 256; ++c)
            all += char(c == '\\' ? 'B' : c);
    return all;
}

} // namespace

// QTest::addColumn and QFETCH can only carry these enums in data tables once they are declared as
// metatypes.
Q_DECLARE_METATYPE(PasteBy)
Q_DECLARE_METATYPE(Before)
Q_DECLARE_METATYPE(SendSyntax::Mode)
Q_DECLARE_METATYPE(SendSyntax::LineEnd)

class TestSendBar : public QObject
{
    Q_OBJECT

    // The bar as SendTools makes it, opened, with its parts.
    struct Bar
    {
        // Declared before `bar`, so it is built before the bar is given its address and destroyed
        // after the bar.
        SendHistory history;
        SendBar bar{&history};
        // Found by object name once the bar is open. It stays null if no child has that name.
        QLineEdit *line = nullptr;
        QLabel *count = nullptr;

        // Defaults to text mode with no line end. The mode combo is set to index 1 for Hex and 0
        // otherwise. The line-end combo is set to the LineEnd value itself, so its entries are
        // taken to be in enum order.
        Bar(Mode mode = Mode::Text, LineEnd lineEnd = LineEnd::None)
        {
            bar.open();
            line = bar.findChild<QLineEdit *>(QStringLiteral("sendInput"));
            count = bar.findChild<QLabel *>(QStringLiteral("sendCount"));
            bar.findChild<QComboBox *>(QStringLiteral("sendMode"))->setCurrentIndex(mode == Mode::Hex ? 1 : 0);
            bar.findChild<QComboBox *>(QStringLiteral("sendLineEnd"))->setCurrentIndex(int(lineEnd));
        }

        // False where this platform has no such paste (no selection clipboard).
        bool paste(PasteBy by, const QString &text)
        {
            // Returns false for a middle click where there is no selection clipboard, and for the
            // menu paste when no menu is found. Callers skip the row in both cases.
            QClipboard *clipboard = QGuiApplication::clipboard();
            // Centre of the line edit in its own coordinates. The context menu opens here, and the
            // clicks and drops use its height.
            const QPoint middle = line->rect().center();
            switch (by) {
            case PasteBy::CtrlV:
                // The clipboard is filled before the key, so the line edit's own paste reads this
                // text.
                clipboard->setText(text);
                QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
                return true;
            case PasteBy::ShiftInsert:
                clipboard->setText(text);
                QTest::keyClick(line, Qt::Key_Insert, Qt::ShiftModifier);
                return true;
            case PasteBy::MiddleClick:
                if (!clipboard->supportsSelection())
                    return false;
                // Middle click pastes from the selection clipboard, not the main one.
                clipboard->setText(text, QClipboard::Selection);
                // Placed at the end first: a middle press also places the caret.
                QTest::mouseClick(line, Qt::MiddleButton, Qt::NoModifier, QPoint(line->width() - 2, middle.y()));
                return true;
            case PasteBy::MenuPaste: {
                clipboard->setText(text);
                // sendEvent delivers the event at once. The menu the line edit opens is then
                // looked up among its children.
                QContextMenuEvent event(QContextMenuEvent::Mouse, middle, line->mapToGlobal(middle));
                QCoreApplication::sendEvent(line, &event);
                auto *menu = line->findChild<QMenu *>();
                if (!menu)
                    return false;
                // Matched against QLineEdit's own translation of "&Paste", so the action is found
                // in any locale. startsWith allows for a shortcut shown after the text.
                for (QAction *action : menu->actions())
                    if (action->text().startsWith(QLineEdit::tr("&Paste")))
                        action->trigger();
                // Deleted here so that no menu is left behind for a later row's findChild to pick
                // up.
                delete menu;
                return true;
            }
            case PasteBy::Drop: {
                // Runs enter, move and drop at the right edge, so dropped text lands at the end.
                // Copy and move are both offered, as a drag between widgets would offer them.
                QMimeData mime;
                mime.setText(text);
                const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
                const QPoint at(line->width() - 2, middle.y());
                QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(line, &enter);
                QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(line, &move);
                QDropEvent drop(at, actions, &mime, Qt::LeftButton, Qt::NoModifier);
                QCoreApplication::sendEvent(line, &drop);
                // The refusal test expects this to be false, so a move-drag's source would keep
                // its text.
                dropTaken = drop.isAccepted();
                return true;
            }
            }
            // Reached only by a value outside the enum.
            return false;
        }
        // Set only by the drop path; it stays false for the other ways.
        bool dropTaken = false;
    };

private slots:
    void initTestCase();
    // Runs before each test run, so values the bar or history wrote cannot carry over into the
    // next row.
    void init() { QSettings().clear(); }
    void longPasteIsRefusedWhole_data();
    void longPasteIsRefusedWhole();
    void longInputIsHeldAndSentWhole_data();
    void longInputIsHeldAndSentWhole();
    void heldInputIsEditedAtItsEndOrWhole_data();
    void heldInputIsEditedAtItsEndOrWhole();
    void historyGivesAHeldInputBackWhole();
};

void TestSendBar::initTestCase()
{
    // Settings go to a test folder, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // These names decide where a default-constructed QSettings reads and writes, which is what
    // init clears.
    QCoreApplication::setOrganizationName(QStringLiteral("TalvorenTest"));
    QCoreApplication::setApplicationName(QStringLiteral("test_send_bar"));
}

void TestSendBar::longPasteIsRefusedWhole_data()
{
    QTest::addColumn<PasteBy>("by");
    QTest::addColumn<Before>("before");
    QTest::addColumn<qsizetype>("pasted");

    // Every row ends up exactly one character past kMaxInput. Nothing plus `over` gives kMaxInput
    // + 1. "AT" (2) plus kMaxInput − 1 gives kMaxInput + 1. heldText().size() plus kMaxInput −
    // heldText().size() + 1 also gives kMaxInput + 1.
    const qsizetype over = SendBar::kMaxInput + 1;
    const struct
    {
        const char *name;
        PasteBy by;
    } ways[] = {{"Ctrl+V", PasteBy::CtrlV},
                {"Shift+Insert", PasteBy::ShiftInsert},
                {"middle click", PasteBy::MiddleClick},
                {"the menu's Paste", PasteBy::MenuPaste},
                {"a drop", PasteBy::Drop}};
    // Three rows for each of the five ways, so fifteen in all, plus the very large Ctrl+V row
    // below.
    for (const auto &way : ways) {
        QTest::addRow("%s, one over the most, into nothing", way.name) << way.by << Before::Nothing << over;
        QTest::addRow("%s, into short text that it would take past the most", way.name)
            << way.by << Before::ShortText << qsizetype(SendBar::kMaxInput - 1);
        QTest::addRow("%s, onto a held input that it would take past the most", way.name)
            << way.by << Before::HeldInput << qsizetype(SendBar::kMaxInput - heldText().size() + 1);
    }
    QTest::newRow("Ctrl+V, ten million characters") << PasteBy::CtrlV << Before::Nothing << qsizetype(10'000'000);
}

void TestSendBar::longPasteIsRefusedWhole()
{
    QFETCH(PasteBy, by);
    QFETCH(Before, before);
    QFETCH(qsizetype, pasted);
    Bar bar;
    // setInput reports whether it took the text; the starting state must be taken.
    if (before != Before::Nothing)
        QVERIFY(bar.bar.setInput(before == Before::ShortText ? QStringLiteral("AT") : heldText()));
    // The bar's input and the line's text are taken before the paste, so both can be checked
    // unchanged afterwards.
    const QString input = bar.bar.input();
    const QString line = bar.line->text();
    // Spying on textChanged catches even a brief insertion that is later undone.
    QSignalSpy edits(bar.line, &QLineEdit::textChanged);

    if (!bar.paste(by, QString(pasted, QLatin1Char('x'))))
        QSKIP("this platform has no selection clipboard");

    // Nothing of it got in, not even into the line edit for a moment.
    QCOMPARE(edits.count(), 0);
    QCOMPARE(bar.line->text(), line);
    QCOMPARE(bar.bar.input(), input);
    // The count label reports the refusal; its text is printed if the check fails.
    QVERIFY2(bar.count->text().startsWith(QLatin1String("Not pasted: too long")), qPrintable(bar.count->text()));
    if (by == PasteBy::Drop)
        QVERIFY(!bar.dropTaken); // the source keeps what it would have moved
    // What was there before still goes out.
    QSignalSpy sends(&bar.bar, &SendBar::sendRequested);
    QTest::keyClick(bar.line, Qt::Key_Return);
    // With nothing in the bar, Return sends nothing; with short text or a held input, it sends
    // once.
    QCOMPARE(sends.count(), before == Before::Nothing ? 0 : 1);
}

void TestSendBar::longInputIsHeldAndSentWhole_data()
{
    QTest::addColumn<PasteBy>("by");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<LineEnd>("lineEnd");
    QTest::addColumn<QByteArray>("bytes");

    // The first row sends kMaxInput ESC bytes plus CR, so kMaxInput + 1 bytes.
    const qsizetype most = SendBar::kMaxInput;
    QTest::newRow("the most it takes, ESC characters, by Ctrl+V, CR")
        << PasteBy::CtrlV << QString(most, kEsc) << Mode::Text << LineEnd::CR << QByteArray(most, '\x1b') + '\r';
    // 140 000 pieces of five characters each give 700 000 characters. Each backslash-r escape
    // becomes one byte, so 560 000 bytes are sent.
    QTest::newRow("700 000 characters of text and escapes, by a drop")
        << PasteBy::Drop << repeated(QStringLiteral("AT\x1b\\r"), 140'000) << Mode::Text << LineEnd::None
        << repeated(QByteArray("AT\x1b\r"), 140'000);
    // "0d0aff " is seven characters and gives three bytes, so 100 000 copies are 700 000
    // characters. That sends 300 000 bytes, plus CR LF, for 300 002.
    QTest::newRow("hex, by the menu's Paste, CR LF")
        << PasteBy::MenuPaste << repeated(QStringLiteral("0d0aff "), 100'000) << Mode::Hex << LineEnd::CRLF
        << repeated(QByteArray("\r\n\xff"), 100'000) + "\r\n";
    // The shortest input the bar must hold rather than show.
    QTest::newRow("one past what the line shows, by Shift+Insert")
        << PasteBy::ShiftInsert << QString(SendBar::kMaxShown + 1, QLatin1Char('z')) << Mode::Text << LineEnd::LF
        << QByteArray(SendBar::kMaxShown + 1, 'z') + '\n';
    QTest::newRow("every byte twenty times, by middle click")
        << PasteBy::MiddleClick << everyByteText(20) << Mode::Text << LineEnd::None << everyByte(20);
}

// Pastes into an empty bar. It then checks the input, the line edit's summary, the byte count and
// the parse, and sends with Return.
void TestSendBar::longInputIsHeldAndSentWhole()
{
    QFETCH(PasteBy, by);
    QFETCH(QString, pasted);
    QFETCH(Mode, mode);
    QFETCH(LineEnd, lineEnd);
    QFETCH(QByteArray, bytes);
    Bar bar(mode, lineEnd);

    if (!bar.paste(by, pasted))
        QSKIP("this platform has no selection clipboard");

    QCOMPARE(bar.bar.input(), pasted);
    // The line edit holds no more than it paints promptly: the start and the length.
    QVERIFY(bar.line->text().size() <= SendBar::kMaxShown);
    // The shown line must carry the input's length in locale formatting, with the locale's digit
    // grouping.
    QVERIFY2(bar.line->text().contains(QLocale().toString(qint64(pasted.size()))), qPrintable(bar.line->text()));
    // The count label gives the byte count after parsing and the line end, for example kMaxInput +
    // 1 for the ESC row.
    QCOMPARE(bar.count->text(), QStringLiteral("%1 bytes").arg(QLocale().toString(qint64(bytes.size()))));
    QCOMPARE(bar.bar.parsed().bytes, bytes);

    QSignalSpy sends(&bar.bar, &SendBar::sendRequested);
    QTest::keyClick(bar.line, Qt::Key_Return);
    QCOMPARE(sends.count(), 1);
    // The signal's first argument carries the bytes to send.
    QCOMPARE(sends.at(0).at(0).toByteArray(), bytes);
    // Sent, it stays until the owner clears it (after the send started).
    QCOMPARE(bar.bar.input(), pasted);
    // After clearInput, the bar and the line edit must both be empty, and the line edit must be
    // editable again.
    bar.bar.clearInput();
    QCOMPARE(bar.bar.input(), QString());
    QCOMPARE(bar.line->text(), QString());
    QVERIFY(!bar.line->isReadOnly());
}

void TestSendBar::heldInputIsEditedAtItsEndOrWhole_data()
{
    QTest::addColumn<QString>("start");
    // "home+1" puts the caret after the first character; "all" selects everything.
    QTest::addColumn<QString>("caret"); // "end", "home+1" or "all"
    QTest::addColumn<QString>("keys"); // V, C, X with Ctrl; \b Backspace; \x7f Delete
    QTest::addColumn<QString>("given"); // the clipboard before
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("clipboard"); // after

    // Exactly as much as the line shows. Typing two more characters makes kMaxShown + 2, which the
    // bar must hold.
    const QString full(SendBar::kMaxShown, QLatin1Char('a'));
    const QString held = heldText();
    const QString pasted = QString(SendBar::kMaxShown, QLatin1Char('p'));
    const QString other = QStringLiteral("other");
    QTest::newRow("typing past what the line shows holds the input")
        << full << "end" << "zy" << other << full + "zy" << other;
    // kMaxShown + 1 characters is held. Backspace brings it back to kMaxShown, which the line edit
    // shows as it is.
    QTest::newRow("Backspace takes the last off, back into the line")
        << full + "z" << "end" << "\b" << other << full << other;
    QTest::newRow("Backspace on a held input") << held << "end" << "\b" << other << held.chopped(1) << other;
    QTest::newRow("Delete at the end takes nothing") << held << "end" << "\x7f" << other << held << other;
    QTest::newRow("a paste adds to the end") << held << "end" << "V" << pasted << held + pasted << pasted;
    // "A", then the paste, then "B" is kMaxShown + 2 characters long, so this insert also turns
    // into a held input.
    QTest::newRow("a paste into short text goes at the caret")
        << "AB" << "home+1" << "V" << pasted << "A" + pasted + "B" << pasted;
    QTest::newRow("selected, a key replaces the whole") << held << "all" << "q" << other << "q" << other;
    QTest::newRow("selected, Delete clears the whole") << held << "all" << "\x7f" << other << "" << other;
    QTest::newRow("selected, a paste replaces the whole") << held << "all" << "V" << pasted << pasted << pasted;
    // A copy with nothing selected must put the whole held input on the clipboard, not the shorter
    // text the line edit shows.
    QTest::newRow("Ctrl+C copies the whole") << held << "end" << "C" << other << held << held;
    QTest::newRow("selected, Ctrl+X cuts the whole") << held << "all" << "X" << other << "" << held;
}

void TestSendBar::heldInputIsEditedAtItsEndOrWhole()
{
    QFETCH(QString, start);
    QFETCH(QString, caret);
    QFETCH(QString, keys);
    QFETCH(QString, given);
    QFETCH(QString, expected);
    QFETCH(QString, clipboard);
    Bar bar;
    QVERIFY(bar.bar.setInput(start));
    // Ctrl+A selects the whole line before the keys are sent.
    if (caret == QLatin1String("all")) {
        QTest::keyClick(bar.line, Qt::Key_A, Qt::ControlModifier);
    } else if (caret == QLatin1String("home+1")) {
        QTest::keyClick(bar.line, Qt::Key_Home);
        QTest::keyClick(bar.line, Qt::Key_Right);
    }
    // The clipboard is set after placing the caret, so the row's `given` text is what a Ctrl+V
    // pastes.
    QGuiApplication::clipboard()->setText(given);
    for (const QChar key : keys) {
        switch (key.unicode()) {
        case '\b':
            QTest::keyClick(bar.line, Qt::Key_Backspace);
            break;
        case 0x7f:
            QTest::keyClick(bar.line, Qt::Key_Delete);
            break;
        case 'V':
        case 'C':
        case 'X':
            // For letters, Qt::Key values equal the upper-case ASCII codes, so 'V' becomes
            // Qt::Key_V.
            QTest::keyClick(bar.line, Qt::Key(key.unicode()), Qt::ControlModifier);
            break;
        default:
            // Any other character is typed as itself.
            QTest::keyClick(bar.line, key.toLatin1());
            break;
        }
    }
    QCOMPARE(bar.bar.input(), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    // The line edit holds the input itself exactly while it is short enough.
    QVERIFY(bar.line->text().size() <= SendBar::kMaxShown);
    // The line edit shows the input exactly when the input is at most kMaxShown long; a longer,
    // held input shows something else.
    QCOMPARE(bar.line->text() == expected, expected.size() <= SendBar::kMaxShown);
}

void TestSendBar::historyGivesAHeldInputBackWhole()
{
    Bar bar;
    // Held by the bar, and not too long for the history to keep.
    const QString held = heldText().left(SendHistory::kMaxEntryChars);
    QVERIFY(held.size() > SendBar::kMaxShown);
    QVERIFY(bar.bar.setInput(held));
    // As SendTools does once the send has started.
    bar.history.add({bar.bar.input(), bar.bar.mode()});
    bar.bar.clearInput();
    // A short draft is typed so that Down has something to bring back after Up.
    QTest::keyClicks(bar.line, QStringLiteral("draft"));
    QTest::keyClick(bar.line, Qt::Key_Up);
    // Up must bring back the full entry, with the line edit again showing no more than kMaxShown.
    QCOMPARE(bar.bar.input(), held);
    QVERIFY(bar.line->text().size() <= SendBar::kMaxShown);
    QTest::keyClick(bar.line, Qt::Key_Down);
    QCOMPARE(bar.bar.input(), QStringLiteral("draft"));
    QCOMPARE(bar.line->text(), QStringLiteral("draft"));
}

// QTEST_MAIN builds the application object that the widgets and the clipboard need.
QTEST_MAIN(TestSendBar)
#include "test_send_bar.moc"
