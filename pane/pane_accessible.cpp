#include "pane/pane_accessible.h"
#include "pane/terminal_pane.h"

#include <QWidget>

#include <algorithm>

namespace {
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

QString PaneAccessible::text(QAccessible::Text t) const
{
    if (t == QAccessible::Value)
        return pane()->shownText(0, pane()->characterCount());
    return QAccessibleWidget::text(t);
}

void PaneAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !pane()->hasSelection())
        return;
    *startOffset = int(std::min(pane()->anchorPosition(), pane()->caretPosition()));
    *endOffset = int(std::max(pane()->anchorPosition(), pane()->caretPosition()));
}

int PaneAccessible::selectionCount() const
{
    return pane()->hasSelection() ? 1 : 0;
}

void PaneAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void PaneAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        pane()->setSelection(pane()->caretPosition(), pane()->caretPosition());
}

void PaneAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        pane()->setSelection(startOffset, endOffset);
}

int PaneAccessible::cursorPosition() const
{
    return int(pane()->caretPosition());
}

void PaneAccessible::setCursorPosition(int position)
{
    pane()->setSelection(position, position);
}

QString PaneAccessible::text(int startOffset, int endOffset) const
{
    return pane()->shownText(startOffset, endOffset);
}

int PaneAccessible::characterCount() const
{
    return int(pane()->characterCount());
}

QRect PaneAccessible::characterRect(int offset) const
{
    const QRect local = pane()->characterRect(offset);
    return QRect(pane()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int PaneAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = pane()->viewport()->mapFromGlobal(point);
    if (!pane()->viewport()->rect().contains(local))
        return -1;
    return int(pane()->offsetAt(local));
}

void PaneAccessible::scrollToSubstring(int startIndex, int)
{
    pane()->ensureVisible(startIndex);
}

QString PaneAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const TerminalPane *p = pane();
    const int count = characterCount();
    if (!p->tellsDirections() || offset < 0 || offset >= count) {
        *startOffset = 0;
        *endOffset = count;
        return QString();
    }
    // The run of one direction around `offset`: its colour as drawn, and the
    // direction by name, so that a reader can tell sent from received.
    const PaneDirection direction = p->directionAt(offset);
    int start = offset;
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
