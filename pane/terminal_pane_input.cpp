// The pane's keyboard and mouse: keys that type go to the control (which offers
// their characters to the owner); keys that produce no character and act on the
// view (pages, scrolling, copy and paste that send nothing, find, text size) are
// handled here; the mouse places the caret and selects.
#include "pane/terminal_pane.h"
#include "pane/hex_dump.h"
#include "pane/pane_keys.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

// The find box, in a strip above the pane's text so that it covers no match. Every
// key typed into it stays in it: a key it does not use must not reach the pane,
// which would send it to the board. It is no stop of its own in the tab chain:
// Tab leaves it as it leaves its pane.
class TerminalPane::FindBox : public QLineEdit
{
public:
    explicit FindBox(TerminalPane *pane)
        : QLineEdit(pane)
        , pane_(pane)
    {
        setObjectName(QStringLiteral("findBox"));
        setClearButtonEnabled(true);
        setPlaceholderText(tr("Find"));
        setFocusPolicy(Qt::ClickFocus);
    }

    void showResult(bool found)
    {
        QPalette pal = pane_->palette();
        if (!found) {
            // A tint of red over the theme's own base, so that it reads in dark themes too.
            const QColor base = pal.color(QPalette::Base);
            pal.setColor(QPalette::Base, QColor::fromRgbF(0.5f * (base.redF() + 1.0f), 0.6f * base.greenF(),
                                                          0.6f * base.blueF()));
        }
        setPalette(pal);
        setToolTip(found ? QString() : tr("Not found"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool back = event->modifiers() & Qt::ShiftModifier;
        if (event->key() == Qt::Key_Escape) {
            pane_->hideFindBox();
            pane_->setFocus();
        } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_F3) {
            pane_->find(text(), back ? QTextDocument::FindBackward : QTextDocument::FindFlags());
        } else {
            QLineEdit::keyPressEvent(event);
        }
        event->accept();
    }

    bool focusNextPrevChild(bool next) override
    {
        pane_->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return pane_->focusNextPrevChild(next);
    }

private:
    TerminalPane *pane_;
};

void TerminalPane::showFindBox()
{
    if (!findBox_) {
        findBox_ = new FindBox(this);
        connect(this, &TerminalPane::findFinished, findBox_, &FindBox::showResult);
    }
    findBox_->setPlaceholderText(hexView_ ? tr("Find hex bytes (0d 0a)") : tr("Find"));
    if (findBox_->text().isEmpty())
        findBox_->setText(findQuery_);
    findBox_->show();
    placeFindBox();
    findBox_->raise();
    findBox_->selectAll();
    findBox_->setFocus();
}

void TerminalPane::hideFindBox()
{
    if (!findBox_ || findBox_->isHidden())
        return;
    findBox_->hide();
    // The send bar's strip at the bottom stays.
    setViewportMargins(0, 0, 0, viewportMargins().bottom());
}

bool TerminalPane::isFindBoxShown() const
{
    return findBox_ && findBox_->isVisible();
}

void TerminalPane::placeFindBox()
{
    if (!findBox_ || findBox_->isHidden())
        return;
    constexpr int kGap = 2;
    const int height = findBox_->sizeHint().height();
    setViewportMargins(0, height + 2 * kGap, 0, viewportMargins().bottom());
    const QRect text = viewport()->geometry();
    const int width = std::max(0, std::min(text.width() - 2 * kGap, 260));
    findBox_->setGeometry(text.right() - width - kGap + 1, text.top() - height - kGap, width, height);
}

bool TerminalPane::event(QEvent *event)
{
    // The table's keys are the pane's to route: no shortcut of an attached action
    // may take one first, nor two of them fight over Shift+F3.
    // A console takes every other key too, Tab included: the board's shell completes with it.
    if (event->type() == QEvent::ShortcutOverride
        && (consoleView_ || !PaneActions::keysFor(*static_cast<QKeyEvent *>(event), PaneActions::Reach::Pane).isEmpty())) {
        event->accept();
        return true;
    }
    // The type first: the members' own construction sends events (ChildAdded) before they are set.
    if (event->type() == QEvent::KeyPress && consoleView_) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !(key->modifiers() & Qt::ControlModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TerminalPane::keyPressEvent(QKeyEvent *event)
{
    if (consoleView_ && consoleKey(event)) {
        event->accept();
        return;
    }
    if (typedText(*event).isEmpty() && (triggerKey(*event, PaneActions::Reach::Pane) || viewKey(event))) {
        event->accept();
        return;
    }
    event->setAccepted(control_->handleKey(event));
}

bool TerminalPane::viewKey(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();

    const bool page = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
    const int direction = key == Qt::Key_PageUp || key == Qt::Key_Up ? -1 : 1;
    const auto mode = (mods & Qt::ShiftModifier) ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (page && (mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        moveByRows(direction * visibleRows(), mode);
        return true;
    }
    // Ctrl with Up, Down, Page Up or Page Down scrolls the view and leaves the caret.
    if (mods == Qt::ControlModifier && (page || key == Qt::Key_Up || key == Qt::Key_Down)) {
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + direction * (page ? bar->pageStep() : 1));
        return true;
    }
    if (hexView_ && (mods & ~Qt::ShiftModifier) == Qt::NoModifier) {
        const qsizetype caret = caretPosition();
        const qsizetype rowStart = caret - caret % HexDump::BytesPerRow;
        switch (key) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            moveByRows(direction, mode);
            return true;
        case Qt::Key_Home:
            control_->moveCaret(rowStart, mode);
            return true;
        case Qt::Key_End:
            control_->moveCaret(std::min(characterCount(), rowStart + HexDump::BytesPerRow - 1), mode);
            return true;
        default:
            break;
        }
    }
    return false;
}

void TerminalPane::moveByRows(qsizetype rows, QTextCursor::MoveMode mode)
{
    QScrollBar *bar = verticalScrollBar();
    if (std::abs(rows) > 1)
        bar->setValue(int(bar->value() + rows));
    if (hexView_) {
        const qsizetype to = caretPosition() + rows * HexDump::BytesPerRow;
        if (to >= 0 && to <= characterCount())
            control_->moveCaret(to, mode);
        else
            control_->moveCaret(rows < 0 ? caretPosition() % HexDump::BytesPerRow : characterCount(), mode);
        return;
    }
    control_->moveByRows(rows, mode);
}

void TerminalPane::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text is typed text: each character is offered like a key press.
    const QString commit = event->commitString();
    if (!commit.isEmpty() && consoleView_)
        offerConsole(commit);
    else if (!commit.isEmpty())
        control_->commitTyped(commit);
    event->accept();
}

QVariant TerminalPane::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Input methods see the caret's row only, so that a long line costs them nothing.
    const PaneLines &lines = control_->lines();
    const PaneLines::Row row = lines.row(control_->caretRow());
    const qsizetype rowStart = lines.offset({row.line, row.from});
    switch (query) {
    case Qt::ImEnabled:
        return testAttribute(Qt::WA_InputMethodEnabled);
    case Qt::ImCursorRectangle:
        return QRect(characterRect(caretPosition()).topLeft() + viewport()->pos(), QSize(1, rowHeight_));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(caretPosition() - rowStart);
    case Qt::ImAnchorPosition:
        return int(std::clamp<qsizetype>(anchorPosition() - rowStart, 0, row.to - row.from));
    case Qt::ImSurroundingText:
        return shownText(rowStart, lines.offset({row.line, row.to}));
    case Qt::ImCurrentSelection:
        return selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TerminalPane::mousePressEvent(QMouseEvent *event)
{
    bool afterRow = false;
    const qsizetype at = placeAt(event->position().toPoint(), &afterRow);
    const auto mode = event->modifiers() & Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
    if (event->button() == Qt::MiddleButton && consoleView_) {
        // A terminal sends the selection pasted with the middle button; it never
        // edits the bytes behind the screen.
        if (QGuiApplication::clipboard()->supportsSelection())
            pasteToConsole(QGuiApplication::clipboard()->text(QClipboard::Selection));
    } else if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        control_->moveCaret(at, mode, afterRow);
    } else if (event->button() == Qt::MiddleButton && !isReadOnly() && !hexView_
               && QGuiApplication::clipboard()->supportsSelection()) {
        control_->moveCaret(at, QTextCursor::MoveAnchor, afterRow);
        control_->pasteSelection();
    }
    event->accept();
}

void TerminalPane::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging_ || !(event->buttons() & Qt::LeftButton))
        return;
    bool afterRow = false;
    const qsizetype at = placeAt(event->position().toPoint(), &afterRow);
    control_->moveCaret(at, QTextCursor::KeepAnchor, afterRow);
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
    if (hexView_)
        control_->setSelection(at, std::min(at + 1, characterCount()));
    else
        control_->selectWordAt(at);
    dragging_ = false;
}

void TerminalPane::wheelEvent(QWheelEvent *event)
{
    // Ctrl with the wheel makes the text larger or smaller, as in other text views.
    if (event->modifiers() & Qt::ControlModifier) {
        const int steps = event->angleDelta().y() / 120;
        if (steps != 0)
            setTextSizeStep(textSizeStep_ + steps);
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void TerminalPane::contextMenuEvent(QContextMenuEvent *event)
{
    contextMenu()->popup(event->globalPos());
}
