/*
 * Runs the terminal pane widget. Text, edits and the caret go through PaneControl, whose signals
 * come back here to rescroll, repaint and tell screen readers what changed. A PaneFind searches
 * the same lines and answers through found and notFound, which move the shown match. Each view
 * choice applies itself and then restarts a single-shot timer, so a burst of changes is written to
 * the settings group once, half a second after the last.
 */
#include "pane/terminal_pane.h"
#include "pane/console_screen.h"
#include "pane/settings_writes.h"
#include "pane/hex_dump.h"
#include "pane/pane_accessible.h"
#include "pane/pane_find.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>

#include <utility>

namespace {
// Where the view choices are kept, under the pane's settings key.
constexpr auto kShowLineEnds = "showLineEnds";
constexpr auto kHexView = "hexView";
constexpr auto kConsoleView = "consoleView";
constexpr auto kConsoleSize = "consoleSize";
constexpr auto kBackspaceSendsControlH = "backspaceSendsControlH";
constexpr auto kFixedWidthFont = "fixedWidthFont";
constexpr auto kTextSizeStep = "textSizeStep";
constexpr auto kTimeColumn = "timeColumn";
// The console's sizes as kept: words, so that a size added later reads the same.
constexpr std::pair<ConsoleSize, const char *> kConsoleSizeNames[] = {
    {ConsoleSize::FitPane, "fit"},
    {ConsoleSize::Cells80x24, "80x24"},
    {ConsoleSize::Cells132x43, "132x43"},
};
// How long view choices must stay unchanged before they are written.
constexpr int kSaveDelayMs = 500;
} // namespace

// control_ is built in the initializer list because the connects and the finder in the body need
// it; the finder is given the control's lines, not a copy made here.
TerminalPane::TerminalPane(QWidget *parent)
    : QAbstractScrollArea(parent)
    , control_(new PaneControl(this))
{
    PaneAccessible::install();
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // With compression off, every key press arrives as its own event instead of being merged with
    // the presses queued behind it.
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // One scroll step is one row: the scroll value is a row index, which setHexView and
    // setTimeColumn read back as one.
    verticalScrollBar()->setSingleStep(1);

    // Copy and cut in the control take the pane's own selectedText(), so in the hex view they give
    // hex digits and in the console view the screen.
    control_->setCopyText([this] { return selectedText(); });
    connect(control_, &PaneControl::KeyPress, this, &TerminalPane::KeyPress);
    connect(control_, &PaneControl::updateRequest, this, &TerminalPane::updateRows);
    connect(control_, &PaneControl::cursorMoved, this, &TerminalPane::onCursorMoved);
    connect(control_, &PaneControl::textChanged, this, &TerminalPane::onTextChanged);
    connect(control_, &PaneControl::selectionChanged, this, [this] {
        if (readerAsked_ && !consoleView_ && QAccessible::isActive()) {
            QAccessibleTextSelectionEvent selected(this, int(anchorPosition()), int(caretPosition()));
            QAccessible::updateAccessibility(&selected);
        }
    });

    finder_ = new PaneFind(control_->lines(), this);
    connect(finder_, &PaneFind::found, this, [this](qsizetype start, qsizetype end) {
        showMatch(start, end);
        emit findFinished(true);
    });
    connect(finder_, &PaneFind::notFound, this, [this] {
        showMatch(0, 0);
        emit findFinished(false);
    });
    saveTimer_ = new QTimer(this);
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(kSaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, &TerminalPane::saveViewChoices);
    applyFont();
    makeActions();
}

TerminalPane::~TerminalPane()
{
    // A change still waiting is kept.
    if (saveTimer_->isActive())
        saveViewChoices();
}

void TerminalPane::appendText(const QString &text, PaneDirection direction, std::chrono::system_clock::time_point crossed)
{
    // Follow is decided before the append, because afterwards the old bottom is no longer the
    // bottom. A followed pane ends at the new bottom or, in the console view, at the console's
    // cursor.
    const bool follow = consoleView_ ? consoleFollowed() : atBottom();
    const qsizetype end = characterCount();
    // The hex view repaints its own rows: from the caret's old row on.
    const qsizetype firstHexRow = std::min(viewRowOf(control_->selectionStart()), viewRowOf(end));
    appending_ = true;
    control_->appendText(text, direction, PaneTimes::microsOf(crossed));
    appending_ = false;
    // Only received and not sent bytes feed the console, so the emulated screen shows what the
    // board printed.
    if (console_ && direction != PaneDirection::Sent)
        feedConsole(text);
    updateScrollRange();
    // Repaints from the top of the first changed dump row down to the bottom of the view. The top
    // is clamped at 0 when that row is above the viewport.
    if (hexView_)
        viewport()->update(0, std::max(0, rowTop(firstHexRow)), viewport()->width(), viewport()->height());
    if (follow && consoleView_)
        showConsoleCursor();
    else if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    if (consoleView_)
        tellReadersConsole();
}

void TerminalPane::resetText(const QString &text)
{
    // The search and the match are dropped before the text goes, since their offsets point into
    // the old text.
    finder_->cancel();
    matchStart_ = matchEnd_ = 0;
    // The dump readers had is saved before the reset, because onTextChanged, which runs inside
    // control_->resetText, reports it as the removed text.
    if (hexView_ && readerAsked_ && QAccessible::isActive())
        hexBeforeReset_ = hexText(0, rowCount());
    // resetting_ makes onTextChanged report the whole dump from row 0.
    resetting_ = true;
    control_->resetText(text);
    resetting_ = false;
    // The console starts anew: what the pane holds after a reset is no received byte.
    if (console_)
        console_->clear();
    dropConsoleMatch();
    // Cleared after the reset, so that a later edit that starts on a row boundary does not report
    // this old dump as removed text.
    hexBeforeReset_.clear();
    updateScrollRange();
    if (consoleView_)
        showConsoleCursor();
    else
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    tellReadersConsole();
}

QString TerminalPane::text() const
{
    return control_->text();
}

QString TerminalPane::shownText(qsizetype from, qsizetype to) const
{
    return control_->shownText(from, to);
}

QString TerminalPane::selectedText() const
{
    if (consoleView_)
        return consoleText();
    if (!hexView_)
        return control_->selectedText();
    // In hex view what shows is the bytes' hex digits: copy gives those, a row of the
    // dump (16 bytes) to a line.
    const qsizetype from = control_->selectionStart();
    const QByteArray bytes = control_->lines().bytes(from, control_->selectionEnd());
    QString out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Bytes are joined by spaces, with a line break where the next byte's offset starts a dump
        // row. Selecting offsets 14 to 18 gives "aa bb\ncc dd", because offset 16 starts a new
        // row.
        if (i > 0)
            out += (from + i) % HexDump::BytesPerRow == 0 ? u'\n' : u' ';
        // Each byte is given as two lower-case hex digits, so 0x0A becomes "0a".
        out += QString::number(uchar(bytes[i]), 16).rightJustified(2, u'0');
    }
    return out;
}

void TerminalPane::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    control_->setReadOnly(readOnly_);
    // A read-only pane takes no composed text from an input method.
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
}

void TerminalPane::setSelection(qsizetype anchor, qsizetype caret)
{
    control_->setSelection(anchor, caret);
}

void TerminalPane::moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode)
{
    control_->moveCursor(operation, mode);
}

void TerminalPane::selectAll()
{
    control_->selectAll();
}

void TerminalPane::copy()
{
    if (consoleView_) {
        QGuiApplication::clipboard()->setText(consoleText());
        return;
    }
    control_->copy();
}

void TerminalPane::cut()
{
    control_->cut();
}

void TerminalPane::paste()
{
    if (consoleView_) {
        pasteToConsole(QGuiApplication::clipboard()->text());
        return;
    }
    control_->paste();
}

void TerminalPane::setTellsDirections(bool tells)
{
    control_->directions().setKept(tells, characterCount());
    viewport()->update();
}

void TerminalPane::onCursorMoved()
{
    // The range is updated before ensureVisible, since a caret moved by an edit may sit on a row
    // the old range does not reach.
    updateScrollRange();
    ensureVisible(caretPosition());
    restartBlink();
    // The console view's caret for readers is its cursor (tellReadersConsole).
    if (readerAsked_ && !consoleView_ && QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, int(caretPosition()));
        QAccessible::updateAccessibility(&moved);
    }
}

// An edit that is not an append starts before the old end (the size now, less what was inserted)
// or removes text. With 100 characters after inserting at 10..12 the old end is 98, and 10 < 98
// counts as an edit. Inserting at 98..100 is an append.
void TerminalPane::onTextChanged(qsizetype from, const QString &removed, qsizetype insertedTo)
{
    // An edit moves what a match stood on; an append leaves it.
    if (from < characterCount() - (insertedTo - from) || !removed.isEmpty()) {
        // Only a match that ends after the change is dropped; a match wholly before it keeps valid
        // offsets.
        if (matchEnd_ > from) {
            matchStart_ = matchEnd_ = 0;
            finder_->cancel();
        }
    }
    // Readers are told only once one has asked for this pane: asking Qt whether a
    // reader is active would start the accessibility bridge. In the console view
    // they have its rows, told as the screen changes.
    if (!readerAsked_ || consoleView_ || !QAccessible::isActive())
        return;
    if (hexView_) {
        // Readers have the dump as shown: the rows from the changed one on change.
        const qsizetype firstRow = resetting_ ? 0 : from / HexDump::BytesPerRow;
        const qsizetype rowStart = firstRow * HexDump::BytesPerRow;
        QString before = hexBeforeReset_;
        if (!resetting_ && from > rowStart)
            before = QString::fromLatin1(HexDump::row(rowStart, control_->lines().bytes(rowStart, from))) + u'\n';
        // The update replaces the dump text from where the first changed row starts with the
        // current rows through to the end.
        QAccessibleTextUpdateEvent updated(this, int(HexDump::rowsSize(rowStart)), before,
                                           hexText(firstRow, rowCount()));
        QAccessible::updateAccessibility(&updated);
        return;
    }
    if (!removed.isEmpty()) {
        QAccessibleTextRemoveEvent gone(this, int(from), removed);
        QAccessible::updateAccessibility(&gone);
    }
    // The insertion is told after any removal, so a reader removes the old text before placing the
    // new text at the same offset.
    const QString inserted = shownText(from, insertedTo);
    if (!inserted.isEmpty()) {
        QAccessibleTextInsertEvent added(this, int(from), inserted);
        QAccessible::updateAccessibility(&added);
    }
}

QString TerminalPane::hexText(qsizetype firstRow, qsizetype lastRow) const
{
    QString text;
    const qsizetype size = characterCount();
    // Stops at lastRow or at the first row that starts at or past the end. The last row may be
    // short: 20 bytes give rows of 16 and 4 bytes, each followed by a line break.
    for (qsizetype r = firstRow; r < lastRow && r * HexDump::BytesPerRow < size; ++r) {
        const qsizetype at = r * HexDump::BytesPerRow;
        text += QString::fromLatin1(HexDump::row(at, control_->lines().bytes(at, std::min(size, at + HexDump::BytesPerRow))));
        text += u'\n';
    }
    return text;
}

void TerminalPane::setReaderAsked()
{
    readerAsked_ = true;
    // From here the control also hands over removed text, which onTextChanged passes on to
    // readers.
    control_->setReportsRemovedText(true);
    // Readers are told the console's changes from what it shows now.
    if (consoleView_)
        consoleToldText_ = consoleText();
}

void TerminalPane::setShowLineEnds(bool show)
{
    if (show == showLineEnds_)
        return;
    showLineEnds_ = show;
    applyWidths();
    viewChoiceChanged();
}

void TerminalPane::setHexView(bool hex)
{
    if (hex == hexView_)
        return;
    // Hex and console views exclude each other, so turning hex on turns the console view off
    // first.
    if (hex)
        setConsoleView(false);
    // The text at the top of the view stays on top (at the bottom, the view follows).
    const bool follow = atBottom();
    const qsizetype row = verticalScrollBar()->value();
    // The top offset is read in the old view's terms, then found in the new view by viewRowOf. A
    // hex row is 16 bytes; a text row maps through its line and start column. Leaving the hex view
    // at row 3 keeps offset 48 at the top.
    const qsizetype top = hexView_ ? row * HexDump::BytesPerRow
                                   : control_->lines().offset({control_->lines().row(row).line, control_->lines().row(row).from});
    hexView_ = hex;
    // The hex view shows the bytes: it enters what is typed, as the text view does,
    // but does not edit them by itself.
    control_->setOwnEditsRefused(hexView_);
    // Rows take the height of the glyphs the view draws with, rounded up and never below one
    // pixel.
    rowHeight_ = std::max(1, qCeil(hexView_ ? hexGlyphs_->height() : glyphs_->height()));
    applyTimeColumn();
    finder_->cancel();
    matchStart_ = matchEnd_ = 0;
    updateScrollRange();
    verticalScrollBar()->setValue(follow ? verticalScrollBar()->maximum() : int(viewRowOf(top)));
    viewport()->update();
    viewChoiceChanged();
}

void TerminalPane::setFixedWidthFont(bool fixed)
{
    if (fixed == fixedWidthFont_)
        return;
    fixedWidthFont_ = fixed;
    applyFont();
    viewChoiceChanged();
}

void TerminalPane::setTextSizeStep(int step)
{
    // Steps outside the range are clamped first, so Larger Text at the top step changes nothing
    // and schedules no write.
    step = std::clamp(step, -kMaxTextSizeStep, kMaxTextSizeStep);
    if (step == textSizeStep_)
        return;
    textSizeStep_ = step;
    applyFont();
    viewChoiceChanged();
}

void TerminalPane::setTimeColumn(TimeColumn shown)
{
    if (shown == timeColumn_)
        return;
    // The text at the top of the view stays on top as the rows narrow or widen.
    const bool follow = atBottom();
    const PaneLines &lines = control_->lines();
    const PaneLines::Row top = lines.row(verticalScrollBar()->value());
    const qsizetype topOffset = lines.offset({top.line, top.from});
    timeColumn_ = shown;
    applyTimeColumn();
    if (!hexView_)
        verticalScrollBar()->setValue(follow ? verticalScrollBar()->maximum() : int(viewRowOf(topOffset)));
    viewChoiceChanged();
}

void TerminalPane::setSettingsKey(const QString &key)
{
    // A write still waiting goes to the old key before the key changes.
    if (saveTimer_->isActive())
        saveViewChoices();
    // Every setter below runs with the key empty, so it only applies its choice. The new key is
    // set last, so loading schedules no write.
    settingsKey_.clear(); // nothing is written back while the choices are read
    if (!key.isEmpty()) {
        QSettings settings;
        settings.beginGroup(key);
        setShowLineEnds(settings.value(kShowLineEnds, false).toBool());
        setHexView(settings.value(kHexView, false).toBool());
        // An unknown size reads as the default.
        const QString size = settings.value(kConsoleSize).toString();
        ConsoleSize kept = ConsoleSize::FitPane;
        for (const auto &[choice, name] : kConsoleSizeNames) {
            if (size == QLatin1String(name))
                kept = choice;
        }
        setConsoleSize(kept);
        setBackspaceSendsControlH(settings.value(kBackspaceSendsControlH, false).toBool());
        // The console view is read after setHexView, so a hex view read as on, which turns the
        // console view off, cannot undo a kept console view.
        setConsoleView(settings.value(kConsoleView, false).toBool());
        setFixedWidthFont(settings.value(kFixedWidthFont, false).toBool());
        setTextSizeStep(settings.value(kTextSizeStep, 0).toInt());
        const int shown = settings.value(kTimeColumn, 0).toInt();
        // Any stored number outside the enum's range reads as no time column.
        const bool known = shown >= int(TimeColumn::None) && shown <= int(TimeColumn::SinceRowBefore);
        setTimeColumn(known ? TimeColumn(shown) : TimeColumn::None);
    }
    settingsKey_ = key;
}

void TerminalPane::viewChoiceChanged()
{
    // Each change restarts the timer, so changes in quick succession lead to one write 500 ms
    // after the last.
    if (!settingsKey_.isEmpty())
        saveTimer_->start();
}

void TerminalPane::saveViewChoices()
{
    // The timer is stopped first, so a flush from the destructor or from setSettingsKey is not
    // followed by a second write.
    saveTimer_->stop();
    if (settingsKey_.isEmpty())
        return;
    QSettings settings;
    settings.beginGroup(settingsKey_);
    settings.setValue(kShowLineEnds, showLineEnds_);
    settings.setValue(kHexView, hexView_);
    settings.setValue(kConsoleView, consoleView_);
    // The size is kept as its word. A size missing from the table writes nothing and leaves the
    // value stored before.
    for (const auto &[choice, name] : kConsoleSizeNames) {
        if (choice == consoleSize_)
            settings.setValue(kConsoleSize, QLatin1String(name));
    }
    settings.setValue(kBackspaceSendsControlH, backspaceSendsControlH_);
    settings.setValue(kFixedWidthFont, fixedWidthFont_);
    settings.setValue(kTextSizeStep, textSizeStep_);
    settings.setValue(kTimeColumn, int(timeColumn_));
    // A refused write is told once per run through SettingsWrites.
    SettingsWrites::sync(settings);
}

void TerminalPane::find(const QString &query, QTextDocument::FindFlags flags)
{
    findQuery_ = query;
    QByteArray needle;
    if (hexView_) {
        needle = PaneFind::parseHex(query);
    } else {
        // Outside the hex view the query is matched byte for byte as Latin-1. Any character above
        // U+00FF clears the needle, since no single byte holds it.
        for (const QChar c : query) {
            if (c.unicode() > 0xFF) {
                needle.clear();
                break;
            }
            needle += char(c.unicode());
        }
    }
    // findQuery_ is stored before the console branch, so Find Next and Find Previous repeat a
    // console search too.
    const bool backward = flags.testFlag(QTextDocument::FindBackward);
    if (consoleView_) {
        findInConsole(query, backward);
        return;
    }
    const bool matched = matchEnd_ > matchStart_;
    // Next: after the start of the match shown; previous: before its start.
    qsizetype from = caretPosition();
    if (matched)
        from = backward ? matchStart_ + needle.size() - 1 : matchStart_ + 1;
    finder_->start(needle, from, backward ? PaneFind::Direction::Backward : PaneFind::Direction::Forward);
}

void TerminalPane::findNext()
{
    // With no query yet, Find Next and Find Previous open the find box instead of searching.
    if (findQuery_.isEmpty())
        showFindBox();
    else
        find(findQuery_);
}

void TerminalPane::findPrevious()
{
    if (findQuery_.isEmpty())
        showFindBox();
    else
        find(findQuery_, QTextDocument::FindBackward);
}

bool TerminalPane::isFinding() const
{
    return finder_->isRunning();
}

void TerminalPane::showMatch(qsizetype start, qsizetype end)
{
    // The old match's rows are repainted before the new match is stored, so its highlight goes;
    // showMatch(0, 0) only clears.
    updateRows(viewRowOf(matchStart_), viewRowOf(matchEnd_));
    matchStart_ = start;
    matchEnd_ = end;
    if (end > start) {
        // The end is made visible before the start, so when both cannot fit, the start is left on
        // screen.
        ensureVisible(end);
        ensureVisible(start);
        updateRows(viewRowOf(start), viewRowOf(end));
    }
}
