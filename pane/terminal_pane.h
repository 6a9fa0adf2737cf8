// A terminal pane: a text box that the program only appends to and resets, and
// that asks its owner, through KeyPress, whether each typed character may stand.
// It holds characters 0 to 255 only, one byte each, and draws only the rows in
// view, so that a pane of any length costs the same per character added.
//
// The face of the pane component: editing lives in PaneControl (pane_control.h),
// text and rows in PaneLines, drawing in PaneGlyphs; this class shows them, takes
// the keyboard and the mouse, and keeps the user's view choices.
#ifndef TALVOREN_TERMINAL_PANE_H
#define TALVOREN_TERMINAL_PANE_H

#include "pane/console_painter.h"
#include "pane/pane_actions.h"
#include "pane/pane_control.h"
#include "pane/pane_glyphs.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>
#include <memory>

class ConsoleScreen;
class QMenu;
class QTimer;
class PaneFind;

// What the time column at the left of the rows shows: nothing, the time of day
// each row's first byte crossed the link, or the time since the row before.
enum class TimeColumn : char
{
    None,
    TimeOfDay,
    SinceRowBefore,
};

// The console's screen: the pane's size in character cells, or a terminal's
// usual fixed size whatever the pane's.
enum class ConsoleSize : char
{
    FitPane,
    Cells80x24,
    Cells132x43,
};

class TerminalPane : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TerminalPane(QWidget *parent = nullptr);
    ~TerminalPane() override;

    // Adds `text` at the very end, whatever the caret, and leaves the caret behind
    // it (a selection is given up). Characters above 0xFF have no byte and are left
    // out; line ends in `text` stay characters (code 10, 13), never the box's own
    // line breaks, though they end a row on screen. `direction` says which way the
    // text went, for a pane that tells directions apart; `crossed`, when it crossed
    // the link (received or sent), for the time column.
    void appendText(const QString &text, PaneDirection direction = PaneDirection::Unmarked,
                    std::chrono::system_clock::time_point crossed = std::chrono::system_clock::now());
    // Replaces the whole text; '\n' starts a new line, as text() gives them.
    void resetText(const QString &text);
    // The pane's characters: control codes as they came, the box's own line breaks as '\n'.
    QString text() const;
    // The same, with control codes as the pictures that stand for them for screen readers.
    QString shownText(qsizetype from, qsizetype to) const;
    qsizetype characterCount() const { return control_->lines().size(); }
    // The bytes [from, to), without building the whole text.
    QByteArray bytes(qsizetype from, qsizetype to) const { return control_->lines().bytes(from, to); }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    // Caret and selection as offsets into text(); the selection runs from the
    // anchor to the caret.
    qsizetype caretPosition() const { return control_->caret(); }
    qsizetype anchorPosition() const { return control_->anchor(); }
    bool hasSelection() const { return control_->hasSelection(); }
    // What copy gives: the bytes, or in hex view their hex digits as shown.
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);

    // Where character `offset` stands in the viewport, and the offset nearest a point there.
    QRect characterRect(qsizetype offset) const;
    qsizetype offsetAt(const QPoint &point) const;
    void ensureVisible(qsizetype offset);

    // Which way each character went (Sent, Received), drawn in two colours and
    // told to screen readers. Off unless the owner asks; Clear (resetText) keeps it.
    void setTellsDirections(bool tells);
    bool tellsDirections() const { return control_->directions().isKept(); }
    PaneDirection directionAt(qsizetype offset) const { return control_->directions().at(offset); }

    // View choices, kept per pane once it has a settings key.
    bool showsLineEnds() const { return showLineEnds_; }
    void setShowLineEnds(bool show);
    bool isHexView() const { return hexView_; }
    void setHexView(bool hex);
    // The console view: the received bytes drawn as a terminal draws them, on a
    // screen of the pane's size in character cells. Only a pane whose owner offers
    // it has it; its screen takes every appended byte not sent (appendText's
    // direction), from the last resetText on, whether the view shows or not.
    // It excludes the hex view. Keys typed in it send what an xterm sends.
    void setConsoleViewOffered(bool offered);
    bool isConsoleViewOffered() const { return console_ != nullptr; }
    bool isConsoleView() const { return consoleView_; }
    void setConsoleView(bool console);
    const ConsoleScreen *consoleScreen() const { return console_.get(); }
    // The console's rows in view as text, a line each: what copy gives in it.
    QString consoleText() const;
    // A fixed size is drawn from the top left; what the pane cannot show scrolls.
    ConsoleSize consoleSize() const { return consoleSize_; }
    void setConsoleSize(ConsoleSize size);
    bool backspaceSendsControlH() const { return backspaceSendsControlH_; }
    void setBackspaceSendsControlH(bool on);
    // Sends `stty rows R cols C` and Enter as typed keys go: a board cannot learn
    // the screen's size over a serial line. Only in the console view.
    void tellBoardTheSize();
    // A paste into the console view is typed into it, one exchange a character:
    // more than this is refused whole, so that the window is not held for long.
    static constexpr qsizetype kMaxConsolePaste = 4096;
    bool usesFixedWidthFont() const { return fixedWidthFont_; }
    void setFixedWidthFont(bool fixed);
    // Times show on the row that holds a printed row's first byte that crossed the
    // link; copy, Save As (text()) and find see the bytes alone.
    TimeColumn timeColumn() const { return timeColumn_; }
    void setTimeColumn(TimeColumn shown);
    // The time column's text for the row that holds `offset`; empty if it shows none.
    QString rowTime(qsizetype offset) const;
    // Draws [start, end) on `colour` in the text and hex views (not the console
    // view) until that text is edited or the pane cleared; the last asked wins
    // where two overlap. Selection and find's match show over it.
    void highlight(qsizetype start, qsizetype end, const QColor &colour);
    // Many at once, drawn again once: cheapest in the order of their starts.
    struct Highlight
    {
        qsizetype start = 0;
        qsizetype end = 0;
        QColor colour;
    };
    void highlight(const QList<Highlight> &ranges);
    // The colour drawn under `offset`; invalid where none.
    QColor highlightAt(qsizetype offset) const;
    // Marks the printed row that holds `offset`: the time column's spans of the
    // rows after it count from it, not from the row before, and the row shows a
    // bar in the margin. The spans count from the latest mark above a row.
    void markTimes(qsizetype offset);
    // Whether the printed row that holds `offset` is marked.
    bool rowMarked(qsizetype offset) const;
    // Steps larger (positive) or smaller than the window's font; 0 is that font.
    int textSizeStep() const { return textSizeStep_; }
    void setTextSizeStep(int step);
    // Restores the view choices kept under `key` and keeps every later change there
    // (QSettings of the application). An empty key keeps nothing.
    void setSettingsKey(const QString &key);

    // Find: the next (or previous) place of `query` after (before) the caret or the
    // last match, round the end; text, or in hex view hex bytes ("0d 0a"). Searches
    // in slices while the event loop runs on; finished() tells the outcome.
    void find(const QString &query, QTextDocument::FindFlags flags = {});
    void findNext();
    void findPrevious();
    QString findQuery() const { return findQuery_; }
    bool isFinding() const;
    bool isFindBoxShown() const;
    // The match shown, [start, end); empty when none.
    qsizetype matchStart() const { return matchStart_; }
    qsizetype matchEnd() const { return matchEnd_; }
    // In the console view find searches the scroll-back and the screen, each row's
    // text as ConsoleScreen::rowText() gives it; the match shown is `length`
    // characters from `column` of console row `row` (negative: in the scroll-back).
    // Output that scrolls or draws on its row drops it.
    struct ConsoleMatch
    {
        bool found = false;
        int row = 0;
        int column = 0;
        int length = 0;
    };
    ConsoleMatch consoleMatch() const { return consoleMatch_; }

    // Rows in view: text rows, or the hex view's rows of 16 bytes.
    qsizetype rowCount() const;
    // The hex view's text as shown, for rows [firstRow, lastRow), each ended by '\n'.
    QString hexText(qsizetype firstRow, qsizetype lastRow) const;

    // The context menu, made once: the pane's actions and those its owners attach
    // with addAction(), in the order PaneActions gives. Owners that must look at
    // something before it shows (the clipboard) use its aboutToShow().
    QMenu *contextMenu();
    // The action attached under `name` (PaneActions), or null.
    QAction *action(const QString &name) const;
    static constexpr int kMaxTextSizeStep = 12;
    // A bar of the owner's along the pane's bottom edge (the send bar, a hint): the
    // rows end above the bars while they show, so that they hide none. The pane
    // takes each as a child; the first added is nearest the rows.
    void addBottomBar(QWidget *bar);
    // Whether a screen reader has asked for this pane (then edits are told to readers).
    bool readerAsked() const { return readerAsked_; }

public slots:
    void selectAll();
    void copy();
    void cut();
    void paste();
    // Opens the find box above the pane's text; Escape in it closes it.
    void showFindBox();
    void hideFindBox();

signals:
    // Raised once for every character typed into the pane, before the pane acts on it.
    void KeyPress(KeyPressEventArgs &e);
    // A find came to its end: whether it found the query.
    void findFinished(bool found);

protected:
    bool event(QEvent *event) override;
    void actionEvent(QActionEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    friend class PaneAccessible;
    class FindBox;

    void makeActions();
    enum class ClipboardCheck { Ask, DontAsk };
    void updateActions(ClipboardCheck clipboard);
    // A key of PaneActions' table: triggers the first of its actions that is on;
    // true if the key is one of the table's.
    bool triggerKey(const QKeyEvent &event, PaneActions::Reach from);
    // Keys the view acts on itself (pages, scrolling, rows of the hex view, copy
    // and paste that send nothing, find, text size); false for the rest.
    bool viewKey(QKeyEvent *event);
    qsizetype placeAt(const QPoint &point, bool *afterRow) const;
    void placeFindBox();
    void moveByRows(qsizetype rows, QTextCursor::MoveMode mode);

    void applyFont();
    void applyWidths();
    void updateWrapWidth();
    void updateScrollRange();
    bool atBottom() const;
    int visibleRows() const;
    int rowTop(qsizetype row) const;
    qsizetype viewRowOf(qsizetype offset) const;
    qsizetype caretViewRow() const;
    void updateRows(qsizetype first, qsizetype last);
    void restartBlink();
    void onCursorMoved();
    void onTextChanged(qsizetype from, const QString &removed, qsizetype insertedTo);
    void setReaderAsked();
    // View choices are written once a change settles: a wheel turned through ten
    // text sizes writes the settings file once.
    void viewChoiceChanged();
    void saveViewChoices();
    void showMatch(qsizetype start, qsizetype end);
    void placeBottomBar();

    // The console view (terminal_pane_console.cpp).
    void feedConsole(const QString &text);
    void layOutConsole();
    void updateConsoleScrollRange();
    bool consoleKey(QKeyEvent *event);
    PaneActions::View keyView() const { return consoleView_ ? PaneActions::View::Console : PaneActions::View::Text; }
    // Offers each character to the owner in turn, as typed characters go, and
    // enters those it let through at the end, as sent bytes.
    void offerConsole(const QString &characters);
    void sendConsoleReplies();
    // Sends `text` as a terminal sends a paste.
    void pasteToConsole(const QString &text);
    // Rows of the console's cells that the viewport holds.
    int consoleRowsShown() const;
    // Whether the view is on the screen (not scrolled back): output keeps the cursor in view.
    bool consoleFollowed() const;
    // Scrolls to the screen, as little as keeps its cursor in view.
    void showConsoleCursor();
    void paintConsoleRows(QPainter &painter, const QRect &dirty);
    void findInConsole(const QString &query, bool backward);
    void showConsoleMatch(const ConsoleMatch &match);
    void dropConsoleMatch();
    // Where the console's cursor stands in consoleText(): what readers get as the caret.
    int consoleCursorOffset() const;
    // For readers: the cells of the character at `offset` in consoleText(), in the
    // viewport, and the offset of the character drawn at `point`.
    QRect consoleCharacterRect(int offset) const;
    int consoleOffsetAt(const QPoint &point) const;
    // Tells readers what changed in consoleText() and where the cursor went since last told.
    void tellReadersConsole();

    void paintTextRows(QPainter &painter, const QRect &dirty);
    void paintHexRows(QPainter &painter, const QRect &dirty);
    void applyTimeColumn();
    // Where the text rows start, right of the time column.
    int textLeft() const;
    QString rowTimeText(qsizetype stamp) const;
    // The stamp of view row `row` (text rows), or -1.
    qsizetype rowStamp(qsizetype row) const;
    // Whether the printed row of stamp `stamp` holds a mark.
    bool stampMarked(qsizetype stamp) const;
    void paintTime(QPainter &painter, int top, qsizetype row);
    static qreal textWidth(const PaneGlyphs &glyphs, const QString &text);
    // Hex view geometry: the column (in characters of the dump row) of byte i of a
    // row, in the hex part and in the character part.
    qreal hexCellX(int column) const;

    PaneControl *control_;
    std::shared_ptr<const PaneGlyphs> glyphs_;
    std::shared_ptr<const PaneGlyphs> hexGlyphs_;
    PaneLines::Widths widths_{};
    bool caretShown_ = false;
    bool dragging_ = false;
    bool readerAsked_ = false;
    bool readOnly_ = false;
    bool appending_ = false;
    bool resetting_ = false;
    QString hexBeforeReset_; // what a reader had of the hex view before a reset
    bool showLineEnds_ = false;
    bool hexView_ = false;
    bool fixedWidthFont_ = false;
    int textSizeStep_ = 0;
    TimeColumn timeColumn_ = TimeColumn::None;
    int timeColumnWidth_ = 0;
    qreal clockWidth_ = 0; // of "HH:mm:ss.ffff" in the fixed-width font
    QString timeSeparator_;
    QString settingsKey_;
    QTimer *saveTimer_ = nullptr;
    QBasicTimer blink_;
    int rowHeight_ = 1;

    std::unique_ptr<ConsoleScreen> console_;
    bool consoleView_ = false;
    bool consoleRepliesQueued_ = false;
    ConsoleSize consoleSize_ = ConsoleSize::FitPane;
    bool backspaceSendsControlH_ = false;
    ConsoleLook consoleLook_;
    ConsoleMatch consoleMatch_;
    QString consoleToldText_; // what readers were last told of consoleText()
    int consoleToldCursor_ = -1;

    PaneFind *finder_ = nullptr;
    FindBox *findBox_ = nullptr;
    QString findQuery_;
    qsizetype matchStart_ = 0;
    qsizetype matchEnd_ = 0;
    QList<QPointer<QWidget>> bottomBars_;
    QMenu *menu_ = nullptr;
    bool menuStale_ = true;
};

#endif
