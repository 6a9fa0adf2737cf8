// The pane's console view: its screen fed with the received bytes, laid out at the
// pane's size or a fixed one, painted, scrolled through its scroll-back, and the
// keys typed and the text pasted in it sent as a terminal sends them.
#include "pane/console_find.h"
#include "pane/console_screen.h"
#include "pane/terminal_pane.h"
#include "pane/pane_find.h"

#include <QAccessible>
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

// The character of a row's text at cell `column` (rowColumns), or the text's end past it.
int indexAtColumn(const std::vector<int> &columns, int column)
{
    const auto at = std::lower_bound(columns.cbegin(), columns.cend(), column);
    return int(std::min<std::ptrdiff_t>(at - columns.cbegin(), std::ptrdiff_t(columns.size()) - 1));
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
    consoleMatch_ = {};
    updateScrollRange();
    if (consoleView_)
        showConsoleCursor();
    else
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->setCursor(consoleView_ ? Qt::ArrowCursor : Qt::IBeamCursor);
    viewport()->update();
    viewChoiceChanged();
    // The view's text is another: readers read it anew, from the cursor told here.
    consoleToldText_ = consoleView_ ? consoleText() : QString();
    consoleToldCursor_ = -1;
    tellReadersConsole();
}

void TerminalPane::feedConsole(const QString &text)
{
    // The screen sees the pane's bytes: characters above 0xFF have none.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text) {
        if (c.unicode() <= 0xFF)
            *out++ = char(c.unicode());
    }
    bytes.truncate(out - bytes.constData());
    // Out of view the screen draws them once it is looked at: parsing is most
    // of what received bytes cost the pane, and most consoles are never looked at.
    if (!consoleView_) {
        console_->feedLater(bytes);
        return;
    }
    console_->feed(bytes);
    const ConsoleScreen::Changed changed = console_->takeChanged();
    // A match's row moves when lines scroll and loses its text when drawn on.
    if (consoleMatch_.found
        && (changed.scrolled || (changed.first <= consoleMatch_.row && consoleMatch_.row <= changed.last)))
        consoleMatch_ = {};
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
    const QSize before(console_->columns(), console_->rows());
    const QSize fixed = fixedCells(consoleSize_);
    if (fixed.isValid()) {
        console_->resize(fixed.height(), fixed.width());
    } else {
        // The find box's strip lends the pane's rows for a while: the screen keeps
        // them, scrolling under the box, so that neither its peer's size nor a
        // match shown changes when the box opens.
        const int height = viewport()->height() + viewportMargins().top();
        const int rows = (height - 2 * kConsoleMargin) / consoleLook_.cellHeight;
        const int columns = int((viewport()->width() - 2 * kConsoleMargin) / consoleLook_.cellWidth);
        console_->resize(std::max(1, rows), std::max(1, columns));
    }
    const ConsoleScreen::Changed changed = console_->takeChanged();
    // Resized, rows scroll and are cut anew: a match's place is gone.
    if (before != QSize(console_->columns(), console_->rows()) || changed.scrolled)
        consoleMatch_ = {};
    if (consoleView_) {
        // A terminal resized shows its screen: the view goes to it, and to a match still shown.
        updateScrollRange();
        showConsoleCursor();
        if (consoleMatch_.found)
            showConsoleMatch(consoleMatch_);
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
    // Laid out before the pane's size is known, a fitting screen may be wider for a moment.
    const int over = fixedCells(consoleSize_).isValid() ? std::max(0, width - viewport()->width()) : 0;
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
    ConsoleMark mark;
    if (consoleMatch_.found) {
        const std::vector<int> columns = console_->rowColumns(consoleMatch_.row);
        const auto columnOf = [&columns](int index) {
            return columns[std::size_t(std::clamp(index, 0, int(columns.size()) - 1))];
        };
        // The text view's match colour.
        QColor color = pal.color(QPalette::Highlight);
        color.setAlphaF(0.35f);
        mark = {consoleMatch_.row, columnOf(consoleMatch_.column), columnOf(consoleMatch_.column + consoleMatch_.length),
                color};
    }
    paintConsole(painter, *console_, look, firstRow, dirty, console_->cursorVisible(), mark);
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
    // A screen may be taller than the pane (a fixed size, the find box open): only the rows it shows.
    const int rows = consoleView_ ? std::min(console_->rows(), consoleRowsShown()) : console_->rows();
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

void TerminalPane::findInConsole(const QString &query, bool backward)
{
    const int back = console_->scrollbackRows();
    QStringList rows;
    rows.reserve(back + console_->rows());
    for (int row = -back; row < console_->rows(); ++row)
        rows << console_->rowText(row);
    // Next: after the start of the match shown; previous: before its start. With
    // none, from the cursor, as the text view finds from its caret.
    int fromRow = console_->cursorRow();
    int fromColumn = indexAtColumn(console_->rowColumns(fromRow), console_->cursorColumn());
    if (consoleMatch_.found) {
        fromRow = consoleMatch_.row;
        fromColumn = consoleMatch_.column + (backward ? 0 : 1);
    }
    // Exactly as typed, as the text view finds.
    const ConsoleFind::Match m = ConsoleFind(rows).find(
        query, fromRow + back, fromColumn, backward ? ConsoleFind::Direction::Backward : ConsoleFind::Direction::Forward);
    showConsoleMatch(m.found() ? ConsoleMatch{true, m.row - back, m.column, m.length} : ConsoleMatch{});
    emit findFinished(m.found());
}

void TerminalPane::showConsoleMatch(const ConsoleMatch &match)
{
    consoleMatch_ = match;
    viewport()->update();
    if (!match.found)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int shown = consoleRowsShown();
    const int first = bar->value() - console_->scrollbackRows();
    // A row out of view comes to the middle, with the rows around it.
    if (match.row < first || match.row >= first + shown)
        bar->setValue(console_->scrollbackRows() + match.row - shown / 2);
    const std::vector<int> columns = console_->rowColumns(match.row);
    const int from = columns[std::size_t(std::min<qsizetype>(match.column, qsizetype(columns.size()) - 1))];
    const int to = columns[std::size_t(std::min<qsizetype>(match.column + match.length, qsizetype(columns.size()) - 1))];
    QScrollBar *across = horizontalScrollBar();
    const int left = qFloor(from * consoleLook_.cellWidth);
    const int right = qCeil(to * consoleLook_.cellWidth) + 2 * kConsoleMargin;
    if (left < across->value() || right > across->value() + viewport()->width())
        across->setValue(std::max(left, right - viewport()->width()));
}

void TerminalPane::dropConsoleMatch()
{
    if (!consoleMatch_.found)
        return;
    consoleMatch_ = {};
    viewport()->update();
}

int TerminalPane::consoleCursorOffset() const
{
    const QString text = consoleText();
    const int firstRow = verticalScrollBar()->value() - console_->scrollbackRows();
    const int cursorRow = console_->cursorRow();
    if (cursorRow < firstRow)
        return 0;
    qsizetype start = 0;
    for (int row = firstRow; row < cursorRow; ++row) {
        start = text.indexOf(u'\n', start);
        // Below the last row with text, or below those in view: the text's end.
        if (start < 0)
            return int(text.size());
        ++start;
    }
    const int index = indexAtColumn(console_->rowColumns(cursorRow), console_->cursorColumn());
    return int(std::min(start + index, text.size()));
}

QRect TerminalPane::consoleCharacterRect(int offset) const
{
    const QStringList lines = consoleText().split(u'\n');
    int line = 0;
    offset = std::max(0, offset);
    while (line + 1 < lines.size() && offset > lines[line].size()) {
        offset -= int(lines[line].size()) + 1;
        ++line;
    }
    const int row = verticalScrollBar()->value() - console_->scrollbackRows() + line;
    const std::vector<int> columns = console_->rowColumns(row);
    const std::size_t at = std::size_t(std::clamp(offset, 0, int(columns.size()) - 1));
    const int column = columns[at];
    // A wide character's two cells; a line's end one past its text.
    int end = column + 1;
    for (std::size_t next = at + 1; next < columns.size(); ++next) {
        if (columns[next] > column) {
            end = columns[next];
            break;
        }
    }
    const qreal left = consoleLook_.origin.x() - horizontalScrollBar()->value() + column * consoleLook_.cellWidth;
    const int top = consoleLook_.origin.y() + line * consoleLook_.cellHeight;
    return QRect(qFloor(left), top, qCeil((end - column) * consoleLook_.cellWidth), consoleLook_.cellHeight);
}

int TerminalPane::consoleOffsetAt(const QPoint &point) const
{
    const QStringList lines = consoleText().split(u'\n');
    const int line = std::clamp((point.y() - consoleLook_.origin.y()) / consoleLook_.cellHeight, 0,
                                int(lines.size()) - 1);
    int start = 0;
    for (int i = 0; i < line; ++i)
        start += int(lines[i].size()) + 1;
    const int row = verticalScrollBar()->value() - console_->scrollbackRows() + line;
    const std::vector<int> columns = console_->rowColumns(row);
    const int column = qFloor((point.x() - consoleLook_.origin.x() + horizontalScrollBar()->value()) / consoleLook_.cellWidth);
    // The character whose cells hold the column: a wide one's right half is its own.
    const auto after = std::upper_bound(columns.cbegin(), columns.cend(), column);
    const int index = int(std::clamp<std::ptrdiff_t>(after - columns.cbegin() - 1, 0, std::ptrdiff_t(lines[line].size())));
    return start + index;
}

void TerminalPane::tellReadersConsole()
{
    // Asking Qt whether a reader is active would start the accessibility bridge.
    if (!consoleView_ || !readerAsked_ || !QAccessible::isActive())
        return;
    const QString now = consoleText();
    if (now != consoleToldText_) {
        // Only what differs, so that a reader says the new characters, not the screen.
        const qsizetype common = std::min(now.size(), consoleToldText_.size());
        qsizetype head = 0;
        while (head < common && now[head] == consoleToldText_[head])
            ++head;
        qsizetype tail = 0;
        while (tail < common - head && now[now.size() - 1 - tail] == consoleToldText_[consoleToldText_.size() - 1 - tail])
            ++tail;
        QAccessibleTextUpdateEvent updated(this, int(head), consoleToldText_.mid(head, consoleToldText_.size() - head - tail),
                                           now.mid(head, now.size() - head - tail));
        consoleToldText_ = now;
        QAccessible::updateAccessibility(&updated);
    }
    const int cursor = consoleCursorOffset();
    if (cursor != consoleToldCursor_) {
        consoleToldCursor_ = cursor;
        QAccessibleTextCursorEvent moved(this, cursor);
        QAccessible::updateAccessibility(&moved);
    }
}
