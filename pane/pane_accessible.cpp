/*
 * Exposes a TerminalPane to screen readers through Qt's accessible text interface, made by a
 * factory that Qt asks by class name. What an offset means depends on the pane's view: a byte in
 * the text view, a character of the dump in the hex view (dumpOffsetOf() and byteOf() translate
 * between the two), and a character of the rows in view in the console view. Selection and caret
 * changes go back to the pane, but the console view ignores them. Line queries in the text view
 * are answered from the pane's rows, each with its time in front.
 */
#include "pane/pane_accessible.h"
#include "pane/hex_dump.h"
#include "pane/terminal_pane.h"

#include <QWidget>

#include <algorithm>

namespace {
// In hex view a reader gets the dump as shown: its offsets are characters of the
// dump, which these turn into the pane's byte offsets and back.
constexpr qsizetype kDumpRow = HexDump::rowsSize(HexDump::BytesPerRow);

// The dump offset of a byte's first hex digit, never past the dump's end: byte 20 of 100 lies in
// row 1 at column hexColumn(4) = 22, so 79 + 22 = 101, while byte 32 of 32, the end, gives 168,
// capped to rowsSize(32) = 158.
int dumpOffsetOf(qsizetype byte, qsizetype size)
{
    const qsizetype rowStart = byte / HexDump::BytesPerRow * kDumpRow;
    return int(std::min(HexDump::rowsSize(size), rowStart + HexDump::hexColumn(byte % HexDump::BytesPerRow)));
}

// Inverse of dumpOffsetOf() from any character of a row: character columns count from 61, hex
// columns by threes once the gap before byte 8 is removed, and the offset digits give the row's
// first byte. Offset 101 is row 1, column 22, (22 - 10) / 3 = 4, so byte 20; the closing bar and
// line end cap at 16, the next row's first byte, and the result never exceeds size.
qsizetype byteOf(int offset, qsizetype size)
{
    const qsizetype row = offset / kDumpRow;
    const int column = int(offset % kDumpRow);
    qsizetype i = 0;
    if (column >= HexDump::characterColumn(0))
        i = column - HexDump::characterColumn(0);
    else if (column >= HexDump::hexColumn(0))
        i = (column - HexDump::hexColumn(0) - (column >= HexDump::hexColumn(8) ? 1 : 0)) / 3;
    return std::min(size, row * HexDump::BytesPerRow + std::min(i, HexDump::BytesPerRow));
}

// Qt calls this with each class name of an object it needs an interface for; returning null lets
// it try its other factories, and the widget check comes before the cast.
QAccessibleInterface *paneFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TerminalPane") && object && object->isWidgetType())
        return new PaneAccessible(static_cast<TerminalPane *>(object));
    return nullptr;
}
} // namespace

PaneAccessible::PaneAccessible(TerminalPane *pane)
    : QAccessibleWidget(pane, QAccessible::EditableText)
{
    // Qt makes this interface only when something asks for the pane: from now on
    // the pane tells its changes.
    pane->setReaderAsked();
}

void PaneAccessible::install()
{
    // A function-local static runs the installation once, however often install() is called.
    static const bool installed = [] {
        QAccessible::installFactory(paneFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

TerminalPane *PaneAccessible::pane() const
{
    return static_cast<TerminalPane *>(widget());
}

// The text interface is this object itself; every other kind is left to the widget's interface.
void *PaneAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State PaneAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.selectableText = true;
    s.readOnly = pane()->isReadOnly();
    s.editable = !pane()->isReadOnly();
    return s;
}

// The whole value in the current view's terms: the dump in hex view, the rows in view in the
// console view.
QString PaneAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return text(0, characterCount());
    return QAccessibleWidget::text(t);
}

void PaneAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    // The anchor can lie after the caret, so the ends are ordered; in hex view each end becomes
    // its byte's first hex digit in the dump.
    const qsizetype from = std::min(pane()->anchorPosition(), pane()->caretPosition());
    const qsizetype to = std::max(pane()->anchorPosition(), pane()->caretPosition());
    const bool hex = pane()->isHexView();
    *startOffset = hex ? dumpOffsetOf(from, pane()->characterCount()) : int(from);
    *endOffset = hex ? dumpOffsetOf(to, pane()->characterCount()) : int(to);
}

int PaneAccessible::selectionCount() const
{
    // The console view selects nothing: copy takes its rows in view.
    return pane()->hasSelection() && !pane()->isConsoleView() ? 1 : 0;
}

// The pane holds one selection, so adding one replaces it.
void PaneAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void PaneAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0 && !pane()->isConsoleView())
        pane()->setSelection(pane()->caretPosition(), pane()->caretPosition());
}

// Maps a reader's offset to a byte: through byteOf() in hex view, unchanged in the text view.
qsizetype PaneAccessible::toByte(int offset) const
{
    return pane()->isHexView() ? byteOf(offset, pane()->characterCount()) : offset;
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0 && !pane()->isConsoleView())
        pane()->setSelection(toByte(startOffset), toByte(endOffset));
}

int PaneAccessible::cursorPosition() const
{
    // The console's cursor, so that a reader says the row the board's shell edits.
    if (pane()->isConsoleView())
        return pane()->consoleCursorOffset();
    if (pane()->isHexView())
        return dumpOffsetOf(pane()->caretPosition(), pane()->characterCount());
    return int(pane()->caretPosition());
}

void PaneAccessible::setCursorPosition(int position)
{
    // Only the board moves the console's cursor.
    if (pane()->isConsoleView())
        return;
    // An empty selection at one byte places the caret there.
    pane()->setSelection(toByte(position), toByte(position));
}

QString PaneAccessible::text(int startOffset, int endOffset) const
{
    if (pane()->isConsoleView()) {
        const QString rows = pane()->consoleText();
        // Only the start is clamped; a length past the end just stops at it in mid(), and an end
        // before the start gives nothing.
        startOffset = std::clamp(startOffset, 0, int(rows.size()));
        return rows.mid(startOffset, std::max(0, endOffset - startOffset));
    }
    if (!pane()->isHexView())
        return pane()->shownText(startOffset, endOffset);
    startOffset = std::max(startOffset, 0);
    endOffset = std::min(endOffset, characterCount());
    if (startOffset >= endOffset)
        return QString();
    // Only the dump rows the range touches are built: for offsets 100 to 200 the rows start at 1
    // and the second argument is 3, one past row 2, which holds offset 199; the text is then cut
    // from column 21 of row 1.
    const qsizetype firstRow = startOffset / kDumpRow;
    const QString rows = pane()->hexText(firstRow, (endOffset - 1) / kDumpRow + 1);
    return rows.mid(startOffset - firstRow * kDumpRow, endOffset - startOffset);
}

int PaneAccessible::characterCount() const
{
    if (pane()->isConsoleView())
        return int(pane()->consoleText().size());
    // For 20 bytes: one full row of 79 and a short row of 67, so 146.
    if (pane()->isHexView())
        return int(HexDump::rowsSize(pane()->characterCount()));
    return int(pane()->characterCount());
}

QRect PaneAccessible::characterRect(int offset) const
{
    // The console view's characters stand in its cells, not where the text view lays out bytes.
    const QRect local = pane()->isConsoleView() ? pane()->consoleCharacterRect(offset)
                                                : pane()->characterRect(toByte(offset));
    // Qt wants screen coordinates, so the viewport's rectangle is moved to its global position,
    // its size kept.
    return QRect(pane()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int PaneAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    // A point outside the viewport has no character, which -1 tells.
    if (!pane()->viewport()->rect().contains(local))
        return -1;
    if (pane()->isConsoleView())
        return pane()->consoleOffsetAt(local);
    const qsizetype at = pane()->offsetAt(local);
    return pane()->isHexView() ? dumpOffsetOf(at, pane()->characterCount()) : int(at);
}

void PaneAccessible::scrollToSubstring(int startIndex, int)
{
    // The console's rows in view are all a reader has of it: each is in view.
    if (pane()->isConsoleView())
        return;
    // Only the start matters: the pane is scrolled to show its byte.
    pane()->ensureVisible(toByte(startIndex));
}

QString PaneAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const TerminalPane *p = pane();
    const int count = characterCount();
    // Outside the one case with directions, a single run without attributes spans the whole text.
    if (!p->tellsDirections() || p->isHexView() || p->isConsoleView() || offset < 0 || offset >= count) {
        *startOffset = 0;
        *endOffset = count;
        return QString();
    }
    // The run of one direction around `offset`: its colour as drawn, and the
    // direction by name, so that a reader can tell sent from received.
    const PaneDirection direction = p->directionAt(offset);
    int start = offset;
    // The start is found by stepping back one character at a time; the end comes from the pane's
    // direction runs.
    while (start > 0 && p->directionAt(start - 1) == direction)
        --start;
    *startOffset = start;
    *endOffset = int(p->control_->directions().runEnd(offset, count));
    const QColor color = p->palette().color(direction == PaneDirection::Sent ? QPalette::Link : QPalette::Text);
    const char *name = direction == PaneDirection::Sent ? "sent" : direction == PaneDirection::Received ? "received" : "none";
    return QStringLiteral("color:rgb(%1,%2,%3);talvoren-direction:%4;")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QLatin1String(name));
}

QString PaneAccessible::rowText(int offset, int *startOffset, int *endOffset) const
{
    const TerminalPane *p = pane();
    const PaneLines &lines = p->control_->lines();
    // An offset out of range is clamped before its row is found; the returned offsets are the
    // row's span, while the text may carry the row's time and a space in front of it.
    const auto [start, end] = lines.rowSpan(lines.rowOf(std::clamp<qsizetype>(offset, 0, p->characterCount())));
    *startOffset = int(start);
    *endOffset = int(end);
    const QString time = p->rowTime(start);
    const QString shown = p->shownText(start, end);
    return time.isEmpty() ? shown : time + u' ' + shown;
}

QString PaneAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                     int *endOffset) const
{
    // Only line boundaries in the text view use the pane's rows; other units and views go to the
    // base class's generic search.
    if (boundaryType != QAccessible::LineBoundary || pane()->isHexView() || pane()->isConsoleView())
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    return rowText(offset, startOffset, endOffset);
}

QString PaneAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                         int *endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary || pane()->isHexView() || pane()->isConsoleView())
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    int start = 0;
    int end = 0;
    rowText(offset, &start, &end);
    // The first row has no row before it: -1 for both ends and no text.
    if (start == 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    // start - 1 is the last character of the row before.
    return rowText(start - 1, startOffset, endOffset);
}

QString PaneAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary || pane()->isHexView() || pane()->isConsoleView())
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    int start = 0;
    int end = 0;
    rowText(offset, &start, &end);
    // A row that reaches the end of the text has none after it.
    if (end >= characterCount()) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    return rowText(end, startOffset, endOffset);
}
