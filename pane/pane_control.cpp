/*
 * Implements PaneControl, the pane's editing model: the text as byte lines in PaneLines, with
 * per-byte directions, row times and highlights that every edit shifts in step. Key presses come
 * in through handleKey; typed characters are first offered to the owner through the KeyPress
 * signal, and the ones let through go by editByCharacter to insertAtCaret and replaceRange, while
 * caret moves go through moveCursor to moveCaret. Each change reports the rows to redraw through
 * updateRequest and the edit through textChanged, so the view repaints without this class knowing
 * pixels. Offsets count bytes across the whole text, a break between lines counting as one.
 */
#include "pane/pane_control.h"
#include "pane/pane_keys.h"
#include "pane/pane_marks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <algorithm>

namespace {

// The pane holds bytes: what has no byte (above 0xFF) is left out.
QByteArray toBytes(QStringView text)
{
    // Nearly always every character has its byte: then one pass converts them all.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; }))
        return text.toLatin1();
    // Characters above 0xFF are dropped: "a€b" gives the two bytes 'a' and 'b'.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() <= 0xFF)
            bytes += char(c.unicode());
    }
    return bytes;
}

// Text with '\n' as line breaks, as the pieces between them.
std::vector<QByteArray> toPieces(const QString &text)
{
    // "ab\ncd" gives {"ab", "cd"} and "ab\n" gives {"ab", ""}: n breaks give n + 1 pieces, which
    // replaceRange relies on to count the inserted offsets.
    std::vector<QByteArray> pieces;
    for (const QStringView piece : QStringView(text).split(u'\n'))
        pieces.push_back(toBytes(piece));
    return pieces;
}

// Whether the byte at `column` of `line` belongs to a word, as a text box sees words.
bool isWordAt(const QByteArray &line, qsizetype column)
{
    // The byte reads as a Latin-1 character, so 0xE9 counts as a letter; `column` must be below
    // line.size().
    const QChar c(char16_t(uchar(line[column])));
    return c.isLetterOrNumber() || c == u'_';
}

// What a typed character does to the box's text: printable characters go in,
// other control codes do nothing (Enter and Backspace are handled apart).
bool isPrintable(char16_t c)
{
    // Accepts 0x20 to 0xFF except DEL (0x7F) and 0x80 to 0x9F, so Tab (0x09) and Escape (0x1B)
    // change nothing.
    return c >= 0x20 && c <= 0xFF && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

// One row of kKeyMoves: a standard key, the caret move it makes, and whether the anchor follows
// the caret (Move) or stays to grow a selection (Keep).
struct KeyMove
{
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};

constexpr auto Move = QTextCursor::MoveAnchor;
constexpr auto Keep = QTextCursor::KeepAnchor;

// moveByKey tries these rows in order and takes the first whose key matches.
constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, Move},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left, Move},
    {QKeySequence::SelectNextChar, QTextCursor::Right, Keep},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, Keep},
    {QKeySequence::MoveToNextWord, QTextCursor::NextWord, Move},
    {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, Move},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord, Keep},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, Keep},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, Move},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, Move},
    {QKeySequence::SelectNextLine, QTextCursor::Down, Keep},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, Keep},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, Move},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, Move},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, Keep},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, Keep},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, Move},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, Move},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, Keep},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, Keep},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, Move},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, Move},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, Keep},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, Keep},
};

} // namespace

PaneControl::PaneControl(QObject *parent)
    : QObject(parent)
{
}

// The bytes always go at the end, wherever the caret was, and caret and anchor jump to the new
// end; if toBytes leaves nothing, nothing happens and no signal is sent.
void PaneControl::appendText(const QString &text, PaneDirection direction, qint64 crossed)
{
    const QByteArray bytes = toBytes(text);
    if (bytes.isEmpty())
        return;
    // Taken before the text grows: the old end is where the new bytes start, and the old last row
    // is where redrawing must begin.
    const qsizetype end = lines_.size();
    const qsizetype lastRow = lines_.rowCount() - 1;
    // The caret goes behind the new text, so the next typed character follows it;
    // a selection it held is given up.
    if (hasSelection()) {
        // The rows of the old selection or caret are reported before the text changes, while rowOf
        // still maps them to the rows on screen.
        const qsizetype first = lines_.rowOf(selectionStart());
        emit updateRequest(first, lines_.rowOf(selectionEnd()));
    } else if (caret_ != end) {
        const qsizetype row = caretRow();
        emit updateRequest(row, row);
    }
    // The text goes in as a single piece, so its '\r' and '\n' stay bytes in the last line and end
    // rows there instead of opening new lines.
    lines_.replace(end, end, {bytes});
    directions_.replace(end, end, bytes.size(), direction);
    stampRows(end, lines_.size(), crossed);
    // Read after the text grows but before caret and anchor are reset, so selectionChanged is sent
    // only when a selection is given up.
    const bool hadSelection = hasSelection();
    caret_ = anchor_ = lines_.size();
    caretAfterRow_ = false;
    // A row the new bytes ended (a line end) may already hold the caret of old.
    emit updateRequest(std::max<qsizetype>(lastRow - 1, 0), -1);
    if (hadSelection)
        emit selectionChanged();
    emit textChanged(end, QString(), lines_.size());
}

// Replaces the whole text; the old shown text is built only when reportsRemoved_ is on, since it
// costs a pass over everything.
void PaneControl::resetText(const QString &text)
{
    const QString removed = reportsRemoved_ ? shownText(0, lines_.size()) : QString();
    lines_.clear();
    lines_.replace(0, 0, toPieces(text));
    directions_.setKept(directions_.isKept(), lines_.size());
    // Times and highlights are cleared, so no row has a time until the next append stamps one.
    times_.clear();
    highlights_.clear();
    // Forgets the stamped end so the next append looks back at the new text instead of trusting an
    // offset of the old one.
    stampedEnd_ = -1;
    caret_ = anchor_ = lines_.size();
    caretAfterRow_ = false;
    emit updateRequest(0, -1);
    emit textChanged(0, removed, lines_.size());
}

QString PaneControl::text() const
{
    return lines_.text(0, lines_.size(), PaneMarks::bytes());
}

QString PaneControl::shownText(qsizetype from, qsizetype to) const
{
    return lines_.text(from, to, PaneMarks::pictures());
}

QString PaneControl::selectedText() const
{
    return lines_.text(selectionStart(), selectionEnd(), PaneMarks::bytes());
}

// Both ends are clamped into [0, size]: on 10 bytes setSelection(-3, 99) selects 0 to 10; anchor_
// is set first so KeepAnchor keeps it.
void PaneControl::setSelection(qsizetype anchor, qsizetype caret)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, lines_.size());
    moveCaret(std::clamp<qsizetype>(caret, 0, lines_.size()), QTextCursor::KeepAnchor);
}

void PaneControl::selectAll()
{
    anchor_ = 0;
    caret_ = lines_.size();
    caretAfterRow_ = false;
    emit updateRequest(0, -1);
    emit selectionChanged();
}

void PaneControl::copy()
{
    // What is copied are the bytes, not the pictures that stand for them.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(copyText_ ? copyText_() : selectedText());
}

// Refused when read-only, when own edits are refused, or without a selection; otherwise copies,
// then replaces the selection with nothing.
void PaneControl::cut()
{
    if (readOnly_ || ownEditsRefused_ || !hasSelection())
        return;
    copy();
    insertAtCaret(QString());
}

void PaneControl::paste()
{
    if (readOnly_ || ownEditsRefused_)
        return;
    // An empty clipboard changes nothing; pasted text goes in Unmarked, not as Sent.
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        insertAtCaret(pasted);
}

void PaneControl::pasteSelection()
{
    if (!readOnly_ && !ownEditsRefused_ && QGuiApplication::clipboard()->supportsSelection())
        insertAtCaret(QGuiApplication::clipboard()->text(QClipboard::Selection));
}

// Each character, taken as one code point so a surrogate pair counts once, is raised alone with
// fresh args; those left unhandled are kept in order. If the owner handles 'a' of "ab", it returns
// "b".
QString PaneControl::offer(const QString &typed)
{
    QString accepted;
    for (const char32_t c : typed.toUcs4()) {
        KeyPressEventArgs e;
        e.KeyChar = c;
        emit KeyPress(e);
        if (!e.Handled)
            accepted += QString::fromUcs4(&c, 1);
    }
    return accepted;
}

bool PaneControl::handleKey(QKeyEvent *event)
{
    const QString typed = typedText(*event);
    if (!typed.isEmpty()) {
        const QString accepted = offer(typed);
        // When the owner took any character, only the rest are entered and the key is used up, so
        // none of the standard keys below are tried.
        if (accepted != typed) {
            // Only some got through: the box acts on each of those alone.
            for (const QChar c : accepted)
                editByCharacter(c);
            return true;
        }
    }

    // Shortcuts and caret moves are tried before Delete, Backspace and Enter, and typed characters
    // come last, so Ctrl+A selects all even when it types a character.
    if (event == QKeySequence::SelectAll)
        selectAll();
    else if (event == QKeySequence::Copy)
        copy();
    else if (event == QKeySequence::Cut)
        cut();
    else if (event == QKeySequence::Paste)
        paste();
    else if (moveByKey(event))
        return true;
    else if (event == QKeySequence::DeleteStartOfWord || event == QKeySequence::DeleteEndOfWord) {
        // Grows the selection to the word's edge, then deleteForward removes it; an existing
        // selection is removed alone, and read-only or refused edits change nothing.
        if (!readOnly_ && !ownEditsRefused_ && !hasSelection())
            moveCursor(event == QKeySequence::DeleteEndOfWord ? QTextCursor::NextWord : QTextCursor::PreviousWord,
                       QTextCursor::KeepAnchor);
        deleteForward();
    } else if (event->key() == Qt::Key_Delete)
        deleteForward();
    else if (event->key() == Qt::Key_Backspace)
        editByCharacter(u'\b');
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        editByCharacter(u'\r');
    else if (!typed.isEmpty()) {
        // editByCharacter drops whatever is not printable.
        for (const QChar c : typed)
            editByCharacter(c);
    } else
        return false;
    return true;
}

void PaneControl::commitTyped(const QString &text)
{
    for (const QChar c : offer(text))
        editByCharacter(c);
}

// Only readOnly_ stops typing, not ownEditsRefused_, so a key typed in the hex view still goes in.
void PaneControl::editByCharacter(QChar c)
{
    if (readOnly_)
        return;
    // Enter becomes a break between lines, marked Sent like any typed character.
    if (c == u'\r')
        insertAtCaret(QStringLiteral("\n"), PaneDirection::Sent);
    else if (c == u'\b')
        deleteBackward();
    else if (isPrintable(c.unicode()))
        insertAtCaret(QString(c), PaneDirection::Sent);
}

bool PaneControl::moveByKey(QKeyEvent *event)
{
    for (const KeyMove &move : kKeyMoves) {
        if (event == move.key) {
            moveCursor(move.operation, move.mode);
            return true;
        }
    }
    return false;
}

void PaneControl::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    const bool select = mode == QTextCursor::KeepAnchor;
    // Both are read before the caret moves, from its old place.
    const PaneLines::Place place = lines_.place(caret_);
    const PaneLines::Row row = lines_.row(caretRow());
    switch (operation) {
    case QTextCursor::Start:
        moveCaret(0, mode);
        break;
    case QTextCursor::End:
        moveCaret(lines_.size(), mode);
        break;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
        // Left with a selection and no Shift drops it at its start instead of stepping: selection
        // 3 to 7 with caret 7 leaves the caret at 3; otherwise steps one back, stopping at 0.
        moveCaret(hasSelection() && !select ? selectionStart() : std::max<qsizetype>(caret_ - 1, 0), mode);
        break;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
        moveCaret(hasSelection() && !select ? selectionEnd() : std::min(caret_ + 1, lines_.size()), mode);
        break;
    case QTextCursor::StartOfLine:
        moveCaret(lines_.offset({row.line, row.from}), mode);
        break;
    case QTextCursor::EndOfLine:
        // Before the line end that ends the row; at a wrap, at the end of this row.
        moveCaret(lines_.offset({row.line, row.textTo}), mode, row.textTo == row.to && row.to < lines_.line(row.line).size());
        break;
    case QTextCursor::StartOfBlock:
        moveCaret(lines_.offset({place.line, 0}), mode);
        break;
    case QTextCursor::EndOfBlock:
        moveCaret(lines_.offset({place.line, lines_.line(place.line).size()}), mode);
        break;
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
        moveCaret(wordStart(caret_), mode);
        break;
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
        moveCaret(wordEnd(caret_), mode);
        break;
    case QTextCursor::Up:
        moveByRows(-1, mode);
        break;
    case QTextCursor::Down:
        moveByRows(1, mode);
        break;
    default:
        break;
    }
}

// goalX_ keeps the caret's x across several Up or Down presses: a caret at x 40 that goes up to a
// short row lands at its end, and one more Up to a long row returns to x 40.
void PaneControl::moveByRows(qsizetype rows, QTextCursor::MoveMode mode)
{
    const qsizetype from = caretRow();
    // Clamped to the first and last row; at either edge nothing moves and the goal is kept.
    const qsizetype to = std::clamp<qsizetype>(from + rows, 0, lines_.rowCount() - 1);
    if (to == from)
        return;
    const PaneLines::Row here = lines_.row(from);
    if (goalX_ < 0)
        goalX_ = lines_.x(here, lines_.place(caret_).column);
    const qreal goal = goalX_;
    const PaneLines::Row there = lines_.row(to);
    const qsizetype column = lines_.columnAt(there, goal);
    moveCaret(lines_.offset({there.line, column}), mode, column == there.to && there.to < lines_.line(there.line).size());
    // moveCaret clears the goal, so it is put back for the next row move.
    goalX_ = goal;
}

// The old rows are read before caret_ changes; any other move clears the goal x.
void PaneControl::moveCaret(qsizetype to, QTextCursor::MoveMode mode, bool afterRow)
{
    const bool hadSelection = hasSelection();
    const qsizetype oldFirst = lines_.rowOf(selectionStart());
    const qsizetype oldLast = caretRow();
    const qsizetype oldAnchorRow = lines_.rowOf(anchor_);
    caret_ = to;
    if (mode == QTextCursor::MoveAnchor)
        anchor_ = to;
    caretAfterRow_ = afterRow;
    goalX_ = -1;
    // Only the rows between the old and new ends of the selection change.
    const qsizetype newRow = caretRow();
    // The redraw spans old and new caret and anchor rows; without a selection before or after,
    // only the two caret rows are redrawn.
    const qsizetype first = std::min({oldFirst, oldLast, oldAnchorRow, newRow, lines_.rowOf(anchor_)});
    const qsizetype last = std::max({oldLast, oldAnchorRow, newRow, lines_.rowOf(anchor_)});
    if (hadSelection || hasSelection())
        emit updateRequest(first, last);
    else {
        emit updateRequest(oldLast, oldLast);
        emit updateRequest(newRow, newRow);
    }
    emit cursorMoved();
    if (hadSelection || hasSelection())
        emit selectionChanged();
}

// rowOf puts an offset at a wrap at the start of the next row; with caretAfterRow_ set and the row
// above in the same line ending right there, the row above is reported instead.
qsizetype PaneControl::caretRow() const
{
    const qsizetype row = lines_.rowOf(caret_);
    if (caretAfterRow_ && row > 0) {
        const PaneLines::Row above = lines_.row(row - 1);
        if (lines_.offset({above.line, above.to}) == caret_ && above.line == lines_.row(row).line)
            return row - 1;
    }
    return row;
}

// At a line's start it steps one back over the break between lines. Otherwise it skips non-word
// bytes, then word bytes: in "foo  bar" from column 5 it passes the spaces to 3, then "foo" to 0.
qsizetype PaneControl::wordStart(qsizetype offset) const
{
    PaneLines::Place p = lines_.place(offset);
    const QByteArray &line = lines_.line(p.line);
    if (p.column == 0)
        return std::max<qsizetype>(offset - 1, 0);
    while (p.column > 0 && !isWordAt(line, p.column - 1))
        --p.column;
    while (p.column > 0 && isWordAt(line, p.column - 1))
        --p.column;
    return lines_.offset(p);
}

// Skips word bytes, then non-word bytes, stopping at the next word's start: "foo  bar" from 0
// gives column 5. At a line's end it steps over the break between lines.
qsizetype PaneControl::wordEnd(qsizetype offset) const
{
    PaneLines::Place p = lines_.place(offset);
    const QByteArray &line = lines_.line(p.line);
    if (p.column == line.size())
        return std::min(offset + 1, lines_.size());
    while (p.column < line.size() && isWordAt(line, p.column))
        ++p.column;
    while (p.column < line.size() && !isWordAt(line, p.column))
        ++p.column;
    return lines_.offset(p);
}

// On a word byte the whole word is selected, on any other byte that byte alone; at a line's end
// nothing is selected, but the caret still moves there.
void PaneControl::selectWordAt(qsizetype offset)
{
    const PaneLines::Place p = lines_.place(offset);
    const QByteArray &line = lines_.line(p.line);
    qsizetype from = p.column;
    qsizetype to = p.column;
    if (to < line.size() && isWordAt(line, to)) {
        while (from > 0 && isWordAt(line, from - 1))
            --from;
        while (to < line.size() && isWordAt(line, to))
            ++to;
    } else if (to < line.size()) {
        ++to;
    }
    anchor_ = lines_.offset({p.line, from});
    moveCaret(lines_.offset({p.line, to}), QTextCursor::KeepAnchor);
}

void PaneControl::insertAtCaret(const QString &text, PaneDirection direction)
{
    replaceRange(selectionStart(), selectionEnd(), text, direction);
}

// The removed text is taken before the lines change, as shown text and only when reportsRemoved_
// is on.
void PaneControl::replaceRange(qsizetype from, qsizetype to, const QString &text, PaneDirection direction)
{
    const QString removed = reportsRemoved_ ? shownText(from, to) : QString();
    const std::vector<QByteArray> pieces = toPieces(text);
    lines_.replace(from, to, pieces);
    // Offsets inserted: the bytes plus one per break, so "ab\ncd" gives 1 + 2 + 2 = 5.
    qsizetype inserted = qsizetype(pieces.size()) - 1;
    for (const QByteArray &piece : pieces)
        inserted += piece.size();
    directions_.replace(from, to, inserted, direction);
    times_.replace(from, to, inserted);
    highlights_.replace(from, to, inserted);
    stampedEnd_ = -1;
    // A typed byte is sent as it is typed; pasted text is the program's own.
    if (direction == PaneDirection::Sent)
        stampRows(from, from + inserted, PaneTimes::microsOf(PaneTimes::Clock::now()));
    // A word may have moved up a row; everything after the change may have moved.
    emit updateRequest(std::max<qsizetype>(lines_.rowOf(from) - 1, 0), -1);
    // Set before moveCaret reads the old caret and anchor rows, so those reads stay inside a text
    // that a deletion may have shortened.
    caret_ = anchor_ = from + inserted;
    moveCaret(caret_, QTextCursor::MoveAnchor);
    emit textChanged(from, removed, caret_);
}

// Not stopped by ownEditsRefused_, since Backspace is typed input. Removes the selection, or the
// one offset before the caret, which joins two lines when it is a break; at 0 nothing happens.
void PaneControl::deleteBackward()
{
    if (readOnly_)
        return;
    if (hasSelection())
        insertAtCaret(QString());
    else if (caret_ > 0)
        replaceRange(caret_ - 1, caret_, QString(), PaneDirection::Unmarked);
}

// Unlike Backspace, refused edits stop it too; at the end with no selection nothing happens.
void PaneControl::deleteForward()
{
    if (readOnly_ || ownEditsRefused_)
        return;
    if (hasSelection())
        insertAtCaret(QString());
    else if (caret_ < lines_.size())
        replaceRange(caret_, caret_ + 1, QString(), PaneDirection::Unmarked);
}

bool PaneControl::startsRow(PaneLines::Place place) const
{
    const QByteArray &bytes = lines_.line(place.line);
    // A row starts at a line's first column or right after a byte that endsRow says ends a row.
    return place.column == 0 || PaneLines::endsRow(bytes.constData(), place.column - 1, bytes.size());
}

bool PaneControl::rowHasTimeBefore(qsizetype offset) const
{
    // The last stamp before `offset`; none means the row has no time yet.
    const qsizetype before = times_.firstFrom(offset) - 1;
    if (before < 0)
        return false;
    const PaneLines::Place at = lines_.place(offset);
    const PaneLines::Place stamp = lines_.place(times_.at(before).offset);
    if (stamp.line != at.line)
        return false;
    // No row may start between the stamp and `offset`.
    const QByteArray &bytes = lines_.line(at.line);
    // Checks each column strictly between the stamp and `offset` for a row start.
    for (qsizetype c = at.column - 1; c > stamp.column; --c) {
        if (PaneLines::endsRow(bytes.constData(), c - 1, bytes.size()))
            return false;
    }
    return true;
}

void PaneControl::stampRows(qsizetype from, qsizetype to, qint64 crossed)
{
    if (from >= to)
        return;
    PaneLines::Place at = lines_.place(from);
    // The first byte gets no time of its own when it continues a row that has one: the last append
    // ended right there, or an earlier stamp in the same row covers it.
    const bool joins = !startsRow(at) && (from == stampedEnd_ || rowHasTimeBefore(from));
    if (!joins)
        times_.add(from, crossed);
    // `at` walks one byte behind `offset`, so each step reads the byte just before it. Appending
    // "a\nb" at a stamped end adds one time, at 'b', when endsRow counts that '\n' as a row end.
    for (qsizetype offset = from + 1; offset < to; ++offset) {
        const QByteArray &bytes = lines_.line(at.line);
        if (at.column >= bytes.size()) {
            // Past the box's own line break: a new line, and a new row.
            ++at.line;
            at.column = 0;
            times_.add(offset, crossed);
        } else if (const char c = bytes[at.column++];
                   (c == '\r' || c == '\n') && PaneLines::endsRow(bytes.constData(), at.column - 1, bytes.size())) {
            times_.add(offset, crossed);
        }
    }
    // Whatever came before, the row the last new byte is in has its time now.
    stampedEnd_ = to == lines_.size() ? to : -1;
}
