#include "pane/terminal_pane.h"
#include "pane/pane_accessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>

namespace {

// Room between the frame and the text, as a Qt text box leaves it.
constexpr int kMargin = 4;

// Control codes show as their Unicode control pictures (U+2400 block), so that a
// byte stream stays one readable run and no byte disappears on screen.
constexpr char16_t kPictures = 0x2400;
constexpr char16_t kDeletePicture = 0x2421;

struct CharacterMaps
{
    std::array<QChar, 256> shown;
    std::array<QChar, 256> bytes;

    CharacterMaps()
    {
        for (char16_t c = 0; c < 256; ++c) {
            bytes[c] = QChar(c);
            shown[c] = c < 0x20 ? QChar(char16_t(kPictures + c)) : c == 0x7F ? QChar(kDeletePicture) : QChar(c);
        }
    }
};

const CharacterMaps &maps()
{
    static const CharacterMaps m;
    return m;
}

// The pane holds bytes: what has no byte (above 0xFF) is left out.
QByteArray toBytes(QStringView text)
{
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
    std::vector<QByteArray> pieces;
    for (const QStringView piece : QStringView(text).split(u'\n'))
        pieces.push_back(toBytes(piece));
    return pieces;
}

// Whether the byte at `column` of `line` belongs to a word, as a text box sees words.
bool isWordAt(const QByteArray &line, qsizetype column)
{
    const QChar c(char16_t(uchar(line[column])));
    return c.isLetterOrNumber() || c == u'_';
}

// What a typed character does to the box's text: printable characters go in,
// other control codes do nothing (Enter and Backspace are handled apart).
bool isPrintable(char16_t c)
{
    return c >= 0x20 && c <= 0xFF && c != 0x7F && !(c >= 0x80 && c < 0xA0);
}

// The characters a key press produces. Tab moves the focus and Delete edits: they
// produce none. With Ctrl a letter is its control code on every platform, also
// where the event carries the plain letter; Ctrl with a digit or a sign produces
// nothing, as the box would not enter it either.
QString typedText(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab || event.key() == Qt::Key_Delete)
        return {};
    const QString text = event.text();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return text;
    if (text.size() <= 1) {
        const auto isLatin = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
        char16_t c = text.isEmpty() ? 0 : text[0].unicode();
        // A layout without Latin letters (Cyrillic, Greek) gives its own letter, or
        // no text, while the platform names the key by its Latin letter: that
        // letter's code is what Ctrl with the key means.
        const int key = event.key();
        if (!isLatin(c) && (text.isEmpty() || text[0].isLetter()) && key >= Qt::Key_A && key <= Qt::Key_Z)
            c = static_cast<char16_t>(u'A' + (key - Qt::Key_A));
        if (isLatin(c))
            return QString(QChar(static_cast<char16_t>(c & 0x1F)));
    }
    const bool controlCodes = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
    return controlCodes ? text : QString();
}

struct KeyMove
{
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    bool select;
};

constexpr KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::Right, false},
    {QKeySequence::MoveToPreviousChar, QTextCursor::Left, false},
    {QKeySequence::SelectNextChar, QTextCursor::Right, true},
    {QKeySequence::SelectPreviousChar, QTextCursor::Left, true},
    {QKeySequence::MoveToNextWord, QTextCursor::NextWord, false},
    {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, false},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord, true},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, true},
    {QKeySequence::MoveToNextLine, QTextCursor::Down, false},
    {QKeySequence::MoveToPreviousLine, QTextCursor::Up, false},
    {QKeySequence::SelectNextLine, QTextCursor::Down, true},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up, true},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, false},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, false},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, true},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, true},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, false},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, false},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, true},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, true},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, false},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, false},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, true},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, true},
};

} // namespace

TerminalPane::TerminalPane(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    PaneAccessible::install();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    applyFont();
}

void TerminalPane::appendText(const QString &text)
{
    const QByteArray bytes = toBytes(text);
    if (bytes.isEmpty())
        return;
    const bool follow = atBottom();
    const qsizetype end = lines_.size();
    const qsizetype lastRow = lines_.rowCount() - 1;
    // The caret goes behind the new text, so the next typed character follows it;
    // a selection it held is given up.
    if (hasSelection())
        viewport()->update();
    else if (caret_ != end)
        viewport()->update(characterRect(caret_));
    lines_.replace(end, end, {bytes});
    caret_ = anchor_ = lines_.size();
    caretAfterRow_ = false;
    updateScrollRange();
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    updateRowsFrom(lastRow);
    notifyAccessible(end, QString(), lines_.size());
}

void TerminalPane::resetText(const QString &text)
{
    const QString removed = QAccessible::isActive() ? shownText(0, lines_.size()) : QString();
    lines_.clear();
    lines_.replace(0, 0, toPieces(text));
    caret_ = anchor_ = lines_.size();
    caretAfterRow_ = false;
    updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    notifyAccessible(0, removed, lines_.size());
}

QString TerminalPane::text() const
{
    return lines_.text(0, lines_.size(), maps().bytes.data());
}

QString TerminalPane::shownText(qsizetype from, qsizetype to) const
{
    return lines_.text(from, to, maps().shown.data());
}

QString TerminalPane::selectedText() const
{
    return lines_.text(std::min(anchor_, caret_), std::max(anchor_, caret_), maps().bytes.data());
}

void TerminalPane::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void TerminalPane::setSelection(qsizetype anchor, qsizetype caret)
{
    anchor_ = std::clamp<qsizetype>(anchor, 0, lines_.size());
    moveCaret(std::clamp<qsizetype>(caret, 0, lines_.size()), true);
}

void TerminalPane::selectAll()
{
    anchor_ = 0;
    caret_ = lines_.size();
    caretAfterRow_ = false;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent selected(this, int(anchor_), int(caret_));
        QAccessible::updateAccessibility(&selected);
    }
}

void TerminalPane::copy()
{
    // What is copied are the bytes, not the pictures that stand for them.
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TerminalPane::cut()
{
    if (readOnly_ || !hasSelection())
        return;
    copy();
    insertAtCaret(QString());
}

void TerminalPane::paste()
{
    if (readOnly_)
        return;
    const QString pasted = QGuiApplication::clipboard()->text();
    if (!pasted.isEmpty())
        insertAtCaret(pasted);
}

QString TerminalPane::offer(const QString &typed)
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

void TerminalPane::keyPressEvent(QKeyEvent *event)
{
    const QString typed = typedText(*event);
    if (typed.isEmpty()) {
        event->setAccepted(editByKey(event, typed));
        return;
    }
    const QString accepted = offer(typed);
    if (accepted == typed) {
        editByKey(event, typed);
    } else {
        // Only some got through: the box acts on each of those alone.
        for (const QChar c : accepted)
            editByCharacter(c);
    }
    event->accept();
}

bool TerminalPane::editByKey(QKeyEvent *event, const QString &typed)
{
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
        if (!readOnly_ && !hasSelection())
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
        for (const QChar c : typed)
            editByCharacter(c);
    } else
        return false;
    return true;
}

void TerminalPane::editByCharacter(QChar c)
{
    if (readOnly_)
        return;
    if (c == u'\r')
        insertAtCaret(QStringLiteral("\n"));
    else if (c == u'\b')
        deleteBackward();
    else if (isPrintable(c.unicode()))
        insertAtCaret(QString(c));
}

bool TerminalPane::moveByKey(QKeyEvent *event)
{
    for (const KeyMove &move : kKeyMoves) {
        if (event == move.key) {
            moveCursor(move.operation, move.select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
            return true;
        }
    }
    const bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    const int direction = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_Up ? -1 : 1;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (page && (mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        moveByRows(direction * visibleRows(), mods & Qt::ShiftModifier);
        return true;
    }
    // Ctrl with Up, Down, Page Up or Page Down scrolls the view and leaves the caret.
    if (mods == Qt::ControlModifier && (page || event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + direction * (page ? bar->pageStep() : 1));
        return true;
    }
    return false;
}

void TerminalPane::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    const bool select = mode == QTextCursor::KeepAnchor;
    const qsizetype from = std::min(anchor_, caret_);
    const qsizetype to = std::max(anchor_, caret_);
    const PaneLines::Place place = lines_.place(caret_);
    const PaneLines::Row row = lines_.row(caretRow());
    switch (operation) {
    case QTextCursor::Start:
        moveCaret(0, select);
        break;
    case QTextCursor::End:
        moveCaret(lines_.size(), select);
        break;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
        moveCaret(hasSelection() && !select ? from : std::max<qsizetype>(caret_ - 1, 0), select);
        break;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
        moveCaret(hasSelection() && !select ? to : std::min(caret_ + 1, lines_.size()), select);
        break;
    case QTextCursor::StartOfLine:
        moveCaret(lines_.offset({row.line, row.from}), select);
        break;
    case QTextCursor::EndOfLine:
        moveCaret(lines_.offset({row.line, row.to}), select, row.to < lines_.line(row.line).size());
        break;
    case QTextCursor::StartOfBlock:
        moveCaret(lines_.offset({place.line, 0}), select);
        break;
    case QTextCursor::EndOfBlock:
        moveCaret(lines_.offset({place.line, lines_.line(place.line).size()}), select);
        break;
    case QTextCursor::PreviousWord:
    case QTextCursor::WordLeft:
        moveCaret(wordStart(caret_), select);
        break;
    case QTextCursor::NextWord:
    case QTextCursor::WordRight:
        moveCaret(wordEnd(caret_), select);
        break;
    case QTextCursor::Up:
        moveByRows(-1, select);
        break;
    case QTextCursor::Down:
        moveByRows(1, select);
        break;
    default:
        break;
    }
}

void TerminalPane::moveByRows(qsizetype rows, bool select)
{
    const qsizetype from = caretRow();
    const qsizetype to = std::clamp<qsizetype>(from + rows, 0, lines_.rowCount() - 1);
    if (to == from)
        return;
    const PaneLines::Row here = lines_.row(from);
    if (goalX_ < 0)
        goalX_ = lines_.x(here, lines_.place(caret_).column);
    const qreal goal = goalX_;
    QScrollBar *bar = verticalScrollBar();
    if (std::abs(rows) > 1)
        bar->setValue(bar->value() + int(to - from));
    const PaneLines::Row there = lines_.row(to);
    const qsizetype column = lines_.columnAt(there, goal);
    moveCaret(lines_.offset({there.line, column}), select,
              column == there.to && there.to < lines_.line(there.line).size());
    goalX_ = goal;
}

void TerminalPane::moveCaret(qsizetype to, bool select, bool afterRow)
{
    const bool hadSelection = hasSelection();
    const qsizetype oldRow = caretRow();
    caret_ = to;
    if (!select)
        anchor_ = to;
    caretAfterRow_ = afterRow;
    goalX_ = -1;
    ensureVisible(caret_);
    restartBlink();
    // Without a selection only the caret's old and new rows change.
    if (hadSelection || hasSelection()) {
        viewport()->update();
    } else {
        for (const qsizetype row : {oldRow, caretRow()})
            viewport()->update(0, rowTop(row), viewport()->width(), rowHeight_);
    }
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, int(caret_));
        QAccessible::updateAccessibility(&moved);
    }
}

qsizetype TerminalPane::caretRow() const
{
    const qsizetype row = lines_.rowOf(caret_);
    if (caretAfterRow_ && row > 0) {
        const PaneLines::Row above = lines_.row(row - 1);
        if (lines_.offset({above.line, above.to}) == caret_ && above.line == lines_.row(row).line)
            return row - 1;
    }
    return row;
}

qsizetype TerminalPane::wordStart(qsizetype offset) const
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

qsizetype TerminalPane::wordEnd(qsizetype offset) const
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

void TerminalPane::insertAtCaret(const QString &text)
{
    const qsizetype from = std::min(anchor_, caret_);
    replaceRange(from, std::max(anchor_, caret_), text);
}

void TerminalPane::replaceRange(qsizetype from, qsizetype to, const QString &text)
{
    const QString removed = QAccessible::isActive() ? shownText(from, to) : QString();
    const std::vector<QByteArray> pieces = toPieces(text);
    lines_.replace(from, to, pieces);
    qsizetype inserted = qsizetype(pieces.size()) - 1;
    for (const QByteArray &piece : pieces)
        inserted += piece.size();
    updateScrollRange();
    // A word may have moved up a row; everything after the change may have moved.
    updateRowsFrom(std::max<qsizetype>(lines_.rowOf(from) - 1, 0));
    moveCaret(from + inserted, false);
    notifyAccessible(from, removed, caret_);
}

void TerminalPane::deleteBackward()
{
    if (readOnly_)
        return;
    if (hasSelection())
        insertAtCaret(QString());
    else if (caret_ > 0)
        replaceRange(caret_ - 1, caret_, QString());
}

void TerminalPane::deleteForward()
{
    if (readOnly_)
        return;
    if (hasSelection())
        insertAtCaret(QString());
    else if (caret_ < lines_.size())
        replaceRange(caret_, caret_ + 1, QString());
}

void TerminalPane::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text is typed text: each character is offered like a key press.
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        for (const QChar c : offer(commit))
            editByCharacter(c);
    }
    event->accept();
}

QVariant TerminalPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods see the caret's row only, so that a long line costs them nothing.
    const PaneLines::Row row = lines_.row(caretRow());
    const qsizetype rowStart = lines_.offset({row.line, row.from});
    switch (query) {
    case Qt::ImEnabled:
        return testAttribute(Qt::WA_InputMethodEnabled);
    case Qt::ImCursorRectangle:
        return QRect(characterRect(caret_).topLeft() + viewport()->pos(), QSize(1, rowHeight_));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(caret_ - rowStart);
    case Qt::ImAnchorPosition:
        return int(std::clamp<qsizetype>(anchor_ - rowStart, 0, row.to - row.from));
    case Qt::ImSurroundingText:
        return shownText(rowStart, lines_.offset({row.line, row.to}));
    case Qt::ImCurrentSelection:
        return selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TerminalPane::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        applyFont();
    QAbstractScrollArea::changeEvent(event);
}

void TerminalPane::applyFont()
{
    glyphs_.setFont(font(), maps().shown);
    rowHeight_ = std::max(1, qCeil(glyphs_.height()));
    lines_.setWidths(glyphs_.widths());
    updateScrollRange();
    viewport()->update();
}

void TerminalPane::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // At the bottom the view stays there; scrolled up, the top row's text stays on top.
    const bool follow = atBottom();
    const qsizetype topRow = verticalScrollBar()->value();
    const PaneLines::Row top = lines_.row(topRow);
    const qsizetype topOffset = lines_.offset({top.line, top.from});
    updateWrapWidth();
    updateScrollRange();
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(follow ? bar->maximum() : int(lines_.rowOf(topOffset)));
    viewport()->update();
}

void TerminalPane::updateWrapWidth()
{
    lines_.setWrapWidth(std::max(1, viewport()->width() - 2 * kMargin));
}

void TerminalPane::updateScrollRange()
{
    const int rows = visibleRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, int(std::max<qsizetype>(lines_.rowCount() - rows, 0)));
    bar->setPageStep(rows);
}

bool TerminalPane::atBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

int TerminalPane::visibleRows() const
{
    return std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight_);
}

int TerminalPane::rowTop(qsizetype row) const
{
    return kMargin + int(row - verticalScrollBar()->value()) * rowHeight_;
}

void TerminalPane::updateRowsFrom(qsizetype row)
{
    const int top = std::max(0, rowTop(row));
    if (top < viewport()->height())
        viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

void TerminalPane::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TerminalPane::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &pal = palette();
    const qsizetype selFrom = std::min(anchor_, caret_);
    const qsizetype selTo = std::max(anchor_, caret_);
    const QRect dirty = event->rect();
    const qsizetype first = verticalScrollBar()->value();
    const qsizetype rows = lines_.rowCount();

    for (qsizetype r = first; r < rows && rowTop(r) <= dirty.bottom(); ++r) {
        const int top = rowTop(r);
        if (top + rowHeight_ <= dirty.top())
            continue;
        const PaneLines::Row row = lines_.row(r);
        const qsizetype rowStart = lines_.offset({row.line, row.from});
        const qsizetype rowEnd = rowStart + (row.to - row.from);
        // The row in up to three runs: before, inside and after the selection.
        const qsizetype cuts[] = {rowStart, std::clamp(selFrom, rowStart, rowEnd), std::clamp(selTo, rowStart, rowEnd),
                                  rowEnd};
        qreal x = kMargin;
        for (int i = 0; i < 3; ++i) {
            if (cuts[i] == cuts[i + 1])
                continue;
            const qreal w = lines_.x(row, row.from + (cuts[i + 1] - rowStart)) - lines_.x(row, row.from + (cuts[i] - rowStart));
            const bool selected = i == 1;
            if (selected)
                painter.fillRect(QRectF(x, top, w, rowHeight_), pal.brush(QPalette::Highlight));
            painter.setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
            glyphs_.draw(painter, QPointF(x, top + glyphs_.ascent()),
                         lines_.line(row.line).constData() + row.from + (cuts[i] - rowStart), cuts[i + 1] - cuts[i]);
            x += w;
        }
    }

    if (caretShown_ && hasFocus()) {
        const QRect caret = characterRect(caret_);
        painter.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()), pal.color(QPalette::Text));
    }
}

QRect TerminalPane::characterRect(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, lines_.size());
    const qsizetype r = offset == caret_ ? caretRow() : lines_.rowOf(offset);
    const PaneLines::Row row = lines_.row(r);
    const qsizetype column = lines_.place(offset).column;
    const qreal x = kMargin + lines_.x(row, column);
    const qreal w = column < row.to ? lines_.width(uchar(lines_.line(row.line)[column])) : 1;
    return QRectF(x, rowTop(r), w, rowHeight_).toAlignedRect();
}

qsizetype TerminalPane::placeAt(const QPoint &point, bool *afterRow) const
{
    const int dy = point.y() - kMargin;
    const qsizetype rowsDown = dy >= 0 ? dy / rowHeight_ : -((-dy + rowHeight_ - 1) / rowHeight_);
    const qsizetype r = std::clamp<qsizetype>(verticalScrollBar()->value() + rowsDown, 0, lines_.rowCount() - 1);
    const PaneLines::Row row = lines_.row(r);
    const qsizetype column = lines_.columnAt(row, point.x() - kMargin);
    if (afterRow)
        *afterRow = column == row.to && row.to < lines_.line(row.line).size();
    return lines_.offset({row.line, column});
}

qsizetype TerminalPane::offsetAt(const QPoint &point) const
{
    return placeAt(point, nullptr);
}

void TerminalPane::ensureVisible(qsizetype offset)
{
    const qsizetype row = offset == caret_ ? caretRow() : lines_.rowOf(offset);
    QScrollBar *bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(int(row));
    else if (row >= bar->value() + visibleRows())
        bar->setValue(int(row - visibleRows() + 1));
}

void TerminalPane::mousePressEvent(QMouseEvent *event)
{
    bool afterRow = false;
    const qsizetype at = placeAt(event->position().toPoint(), &afterRow);
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        moveCaret(at, event->modifiers() & Qt::ShiftModifier, afterRow);
    } else if (event->button() == Qt::MiddleButton && !readOnly_ && QGuiApplication::clipboard()->supportsSelection()) {
        moveCaret(at, false, afterRow);
        insertAtCaret(QGuiApplication::clipboard()->text(QClipboard::Selection));
    }
    event->accept();
}

void TerminalPane::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    bool afterRow = false;
    const qsizetype at = placeAt(event->position().toPoint(), &afterRow);
    moveCaret(at, true, afterRow);
}

void TerminalPane::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TerminalPane::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = offsetAt(event->position().toPoint());
    const PaneLines::Place p = lines_.place(at);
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
    moveCaret(lines_.offset({p.line, to}), true);
    dragging_ = false;
}

QMenu *TerminalPane::createStandardContextMenu()
{
    auto *menu = new QMenu(this);
    const bool selected = hasSelection();
    const auto add = [menu](const QString &text, QKeySequence::StandardKey key, bool enabled, auto slot) {
        QAction *action = menu->addAction(text, slot);
        action->setShortcut(key);
        action->setEnabled(enabled);
        return action;
    };
    add(tr("Cu&t"), QKeySequence::Cut, selected && !readOnly_, [this] { cut(); });
    add(tr("&Copy"), QKeySequence::Copy, selected, [this] { copy(); });
    add(tr("&Paste"), QKeySequence::Paste, !readOnly_ && !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    add(tr("Delete"), QKeySequence::Delete, selected && !readOnly_, [this] { deleteForward(); });
    menu->addSeparator();
    add(tr("Select All"), QKeySequence::SelectAll, lines_.size() > 0, [this] { selectAll(); });
    return menu;
}

void TerminalPane::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    emit contextMenuAboutToShow(menu);
    menu->popup(event->globalPos());
}

void TerminalPane::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void TerminalPane::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blink_.stop();
    caretShown_ = false;
    viewport()->update(characterRect(caret_));
}

void TerminalPane::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != blink_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    caretShown_ = !caretShown_;
    viewport()->update(characterRect(caret_));
}

void TerminalPane::restartBlink()
{
    if (!hasFocus())
        return;
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void TerminalPane::notifyAccessible(qsizetype from, const QString &removed, qsizetype insertedTo)
{
    if (!QAccessible::isActive())
        return;
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent gone(this, int(from), removed);
        QAccessible::updateAccessibility(&gone);
    }
    const QString inserted = shownText(from, insertedTo);
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent added(this, int(from), inserted);
        QAccessible::updateAccessibility(&added);
    }
}
