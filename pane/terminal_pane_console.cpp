// The pane's console view: its screen fed with the received bytes, laid out at the
// pane's size, painted, scrolled through its scroll-back, and the keys typed in
// it sent as a terminal sends them.
#include "pane/console_screen.h"
#include "pane/terminal_pane.h"
#include "pane/pane_find.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
// Room between the frame and the screen, as the text view leaves it.
constexpr int kConsoleMargin = 4;
} // namespace

void TerminalPane::setConsoleViewOffered(bool offered)
{
    if (offered == (console_ != nullptr))
        return;
    if (!offered) {
        setConsoleView(false);
        console_.reset();
    } else {
        console_ = std::make_unique<ConsoleScreen>();
        layOutConsole();
    }
    if (QAction *choice = action(PaneActions::ConsoleView))
        choice->setVisible(offered);
}

void TerminalPane::setConsoleView(bool console)
{
    console = console && console_;
    if (console == consoleView_)
        return;
    if (console)
        setHexView(false);
    consoleView_ = console;
    finder_->cancel();
    matchStart_ = matchEnd_ = 0;
    updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->setCursor(consoleView_ ? Qt::ArrowCursor : Qt::IBeamCursor);
    viewport()->update();
    viewChoiceChanged();
}

void TerminalPane::feedConsole(const QString &text)
{
    // The screen sees the pane's bytes: characters above 0xFF have none.
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() <= 0xFF)
            bytes += char(c.unicode());
    }
    console_->feed(bytes);
    const ConsoleScreen::Changed changed = console_->takeChanged();
    // Only a console shown answers its peer: the window's other pane, hidden,
    // would answer a second time.
    const bool answers = consoleView_ && isVisible();
    if (!answers)
        console_->takeOutput();
    if (!consoleView_)
        return;
    if (changed.scrolled || verticalScrollBar()->value() < console_->scrollbackRows()) {
        viewport()->update();
    } else if (changed.first <= changed.last) {
        const int top = kConsoleMargin + changed.first * consoleLook_.cellHeight;
        viewport()->update(0, top, viewport()->width(), (changed.last - changed.first + 1) * consoleLook_.cellHeight);
    }
    if (answers && !consoleRepliesQueued_) {
        // After this append has ended: the replies go as sent bytes, appended too.
        consoleRepliesQueued_ = true;
        QMetaObject::invokeMethod(this, &TerminalPane::sendConsoleReplies, Qt::QueuedConnection);
    }
}

void TerminalPane::sendConsoleReplies()
{
    consoleRepliesQueued_ = false;
    if (!console_)
        return;
    const QByteArray replies = console_->takeOutput();
    if (consoleView_ && !replies.isEmpty())
        offerConsole(QString::fromLatin1(replies));
}

void TerminalPane::offerConsole(const QString &characters)
{
    // Through the owner's KeyPress, each as a typed character: the owner sends,
    // shows and records it, or refuses it and says why.
    const QString sent = control_->offer(characters);
    if (!sent.isEmpty() && !isReadOnly())
        appendText(sent, PaneDirection::Sent);
}

bool TerminalPane::consoleKey(QKeyEvent *event)
{
    // The table's keys beyond the function keys stay the pane's (copy, paste, text size).
    if (!PaneActions::keysFor(*event, PaneActions::Reach::Pane, PaneActions::View::Console).isEmpty())
        return false;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool page = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (page && mods == Qt::ShiftModifier) {
        // Shift with Page Up or Down scrolls the scroll-back, as in xterm.
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->value() + (event->key() == Qt::Key_PageUp ? -1 : 1) * bar->pageStep());
        return true;
    }
    const QString characters = console_->keyCharacters(*event);
    if (!characters.isEmpty()) {
        // Typing brings the screen back into view, as a terminal does.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        offerConsole(characters);
    }
    return true;
}

void TerminalPane::layOutConsole()
{
    if (!console_)
        return;
    consoleLook_.origin = QPoint(kConsoleMargin, kConsoleMargin);
    const int rows = (viewport()->height() - 2 * kConsoleMargin) / consoleLook_.cellHeight;
    const int columns = int((viewport()->width() - 2 * kConsoleMargin) / consoleLook_.cellWidth);
    console_->resize(std::max(1, rows), std::max(1, columns));
    console_->takeChanged();
    if (consoleView_) {
        // A terminal resized shows its screen: the view goes to the bottom.
        updateScrollRange();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        viewport()->update();
    }
}

void TerminalPane::updateConsoleScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, console_->scrollbackRows());
    bar->setPageStep(console_->rows());
}

void TerminalPane::paintConsoleRows(QPainter &painter, const QRect &dirty)
{
    ConsoleLook look = consoleLook_;
    const QPalette &pal = palette();
    look.text = pal.color(QPalette::Text);
    look.base = pal.color(QPalette::Base);
    const int firstRow = verticalScrollBar()->value() - console_->scrollbackRows();
    paintConsole(painter, *console_, look, firstRow, dirty, console_->cursorVisible());
}

QString TerminalPane::consoleText() const
{
    if (!console_)
        return {};
    QString text;
    const int firstRow = consoleView_ ? verticalScrollBar()->value() - console_->scrollbackRows() : 0;
    for (int row = firstRow; row < firstRow + console_->rows(); ++row) {
        if (row > firstRow)
            text += u'\n';
        text += console_->rowText(row);
    }
    // Rows left empty below the last one drawn add nothing.
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}
