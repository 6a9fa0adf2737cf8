// The pane's console view: its screen fed with the received bytes, laid out at the
// pane's size or a fixed one, painted, scrolled through its scroll-back, and the
// keys typed and the text pasted in it sent as a terminal sends them.
#include "pane/console_screen.h"
#include "pane/terminal_pane.h"
#include "pane/pane_find.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>

namespace {
// Room between the frame and the screen, as the text view leaves it.
constexpr int kConsoleMargin = 4;

// Rows and columns of a fixed size; none for the pane's own.
QSize fixedCells(ConsoleSize size)
{
    switch (size) {
    case ConsoleSize::Cells80x24:
        return {80, 24};
    case ConsoleSize::Cells132x43:
        return {132, 43};
    case ConsoleSize::FitPane:
        break;
    }
    return {};
}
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
        console_->setBackspaceSendsControlH(backspaceSendsControlH_);
        layOutConsole();
    }
    for (const QLatin1String name : {PaneActions::ConsoleView, PaneActions::ConsoleSizeMenu,
                                     PaneActions::TellBoardTheSize, PaneActions::BackspaceSendsControlH}) {
        if (QAction *entry = action(name))
            entry->setVisible(offered);
    }
}

void TerminalPane::setConsoleSize(ConsoleSize size)
{
    if (size == consoleSize_)
        return;
    consoleSize_ = size;
    layOutConsole();
    viewChoiceChanged();
}

void TerminalPane::setBackspaceSendsControlH(bool on)
{
    if (on == backspaceSendsControlH_)
        return;
    backspaceSendsControlH_ = on;
    if (console_)
        console_->setBackspaceSendsControlH(on);
    viewChoiceChanged();
}

void TerminalPane::tellBoardTheSize()
{
    if (!consoleView_)
        return;
    showConsoleCursor();
    offerConsole(QStringLiteral("stty rows %1 cols %2\r").arg(console_->rows()).arg(console_->columns()));
}

void TerminalPane::pasteToConsole(const QString &text)
{
    if (!consoleView_ || text.isEmpty())
        return;
    if (text.size() > kMaxConsolePaste) {
        QString more;
        if (const QAction *send = action(PaneActions::SendClipboard))
            more = tr(" \"%1\" sends any length, with its progress and Cancel.").arg(send->text().remove(u'&'));
        auto *box = new QMessageBox(QMessageBox::Information, tr("Paste"),
                                    tr("Nothing pasted: the clipboard holds %1 characters. A paste goes to the board "
                                       "as typed keys, one exchange a character, at most %2 of them.%3")
                                        .arg(text.size())
                                        .arg(kMaxConsolePaste)
                                        .arg(more),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return;
    }
    // Pasting brings the screen back into view, as typing does.
    showConsoleCursor();
    offerConsole(console_->pasteCharacters(text));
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
    if (consoleView_)
        showConsoleCursor();
    else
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
    const int firstRow = verticalScrollBar()->value() - console_->scrollbackRows();
    if (changed.scrolled || firstRow < 0) {
        viewport()->update();
    } else if (changed.first <= changed.last) {
        const int top = kConsoleMargin + (changed.first - firstRow) * consoleLook_.cellHeight;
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
        showConsoleCursor();
        offerConsole(characters);
    }
    return true;
}

void TerminalPane::layOutConsole()
{
    if (!console_)
        return;
    consoleLook_.origin = QPoint(kConsoleMargin, kConsoleMargin);
    const QSize fixed = fixedCells(consoleSize_);
    if (fixed.isValid()) {
        console_->resize(fixed.height(), fixed.width());
    } else {
        const int rows = (viewport()->height() - 2 * kConsoleMargin) / consoleLook_.cellHeight;
        const int columns = int((viewport()->width() - 2 * kConsoleMargin) / consoleLook_.cellWidth);
        console_->resize(std::max(1, rows), std::max(1, columns));
    }
    console_->takeChanged();
    if (consoleView_) {
        // A terminal resized shows its screen: the view goes to it.
        updateScrollRange();
        showConsoleCursor();
        viewport()->update();
    }
}

int TerminalPane::consoleRowsShown() const
{
    return std::max(1, (viewport()->height() - 2 * kConsoleMargin) / consoleLook_.cellHeight);
}

bool TerminalPane::consoleFollowed() const
{
    return verticalScrollBar()->value() >= console_->scrollbackRows();
}

void TerminalPane::showConsoleCursor()
{
    // A screen taller than the pane moves only as far as brings the cursor into
    // view: output at its top stays in view until the cursor goes below.
    const int shown = consoleRowsShown();
    const int spare = std::max(0, console_->rows() - shown);
    const int cursor = console_->cursorRow();
    int first = std::clamp(verticalScrollBar()->value() - console_->scrollbackRows(), 0, spare);
    if (cursor < first)
        first = cursor;
    else if (cursor >= first + shown)
        first = cursor - shown + 1;
    verticalScrollBar()->setValue(console_->scrollbackRows() + std::clamp(first, 0, spare));
}

void TerminalPane::updateConsoleScrollRange()
{
    // A screen taller than the pane scrolls on below the scroll-back.
    const int shown = consoleRowsShown();
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, console_->scrollbackRows() + std::max(0, console_->rows() - shown));
    bar->setPageStep(std::min(console_->rows(), shown));
    // One wider than the pane scrolls sideways; the pane's own size never does.
    const int width = qCeil(console_->columns() * consoleLook_.cellWidth) + 2 * kConsoleMargin;
    const int over = std::max(0, width - viewport()->width());
    QScrollBar *across = horizontalScrollBar();
    across->setRange(0, over);
    across->setPageStep(viewport()->width());
    across->setSingleStep(qCeil(consoleLook_.cellWidth));
    const Qt::ScrollBarPolicy policy = over > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (horizontalScrollBarPolicy() != policy)
        setHorizontalScrollBarPolicy(policy);
}

void TerminalPane::paintConsoleRows(QPainter &painter, const QRect &dirty)
{
    ConsoleLook look = consoleLook_;
    const QPalette &pal = palette();
    look.text = pal.color(QPalette::Text);
    look.base = pal.color(QPalette::Base);
    look.origin.rx() -= horizontalScrollBar()->value();
    const int firstRow = verticalScrollBar()->value() - console_->scrollbackRows();
    paintConsole(painter, *console_, look, firstRow, dirty, console_->cursorVisible());
    if (fixedCells(consoleSize_).isValid()) {
        // A fixed size shows where its screen ends.
        const qreal right = look.origin.x() + console_->columns() * look.cellWidth;
        const int bottom = look.origin.y() + (console_->rows() - firstRow) * look.cellHeight;
        painter.setPen(pal.color(QPalette::Mid));
        painter.drawLine(QPointF(right, 0), QPointF(right, bottom));
        painter.drawLine(QPointF(0, bottom), QPointF(right, bottom));
    }
}

QString TerminalPane::consoleText() const
{
    if (!console_)
        return {};
    QString text;
    const int firstRow = consoleView_ ? verticalScrollBar()->value() - console_->scrollbackRows() : 0;
    // A fixed size may be taller than the pane: only the rows it shows.
    const bool fixed = consoleView_ && fixedCells(consoleSize_).isValid();
    const int rows = fixed ? std::min(console_->rows(), consoleRowsShown()) : console_->rows();
    for (int row = firstRow; row < firstRow + rows; ++row) {
        if (row > firstRow)
            text += u'\n';
        text += console_->rowText(row);
    }
    // Rows left empty below the last one drawn add nothing.
    while (text.endsWith(u'\n'))
        text.chop(1);
    return text;
}
