// A terminal pane: a text box that the program only appends to and resets, and
// that asks its owner, through KeyPress, whether each typed character may stand.
// It holds characters 0 to 255 only, one byte each, and draws only the rows in
// view, so that a pane of any length costs the same per character added.
#ifndef TALVOREN_TERMINAL_PANE_H
#define TALVOREN_TERMINAL_PANE_H

#include "pane/pane_glyphs.h"
#include "pane/pane_lines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextCursor>

class QMenu;

// One character that the keyboard or the input method produced. Setting Handled
// keeps the pane from acting on it.
struct KeyPressEventArgs
{
    char32_t KeyChar = 0;
    bool Handled = false;
};

class TerminalPane : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TerminalPane(QWidget *parent = nullptr);

    // Adds `text` at the very end, whatever the caret, and leaves the caret behind
    // it (a selection is given up). Characters above 0xFF have no byte and are left
    // out; line breaks in `text` are characters (code 10), not new lines.
    void appendText(const QString &text);
    // Replaces the whole text; '\n' starts a new line, as text() gives them.
    void resetText(const QString &text);
    // The pane's characters: control codes as they came, the box's own line breaks as '\n'.
    QString text() const;
    // The same, with control codes as the pictures that stand for them on screen.
    QString shownText(qsizetype from, qsizetype to) const;
    qsizetype characterCount() const { return lines_.size(); }

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    // Caret and selection as offsets into text(); the selection runs from the
    // anchor to the caret.
    qsizetype caretPosition() const { return caret_; }
    qsizetype anchorPosition() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    QString selectedText() const;
    void setSelection(qsizetype anchor, qsizetype caret);
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);

    // Where character `offset` stands in the viewport, and the offset nearest a point there.
    QRect characterRect(qsizetype offset) const;
    qsizetype offsetAt(const QPoint &point) const;
    void ensureVisible(qsizetype offset);

    QMenu *createStandardContextMenu();

public slots:
    void selectAll();
    void copy();
    void cut();
    void paste();

signals:
    // Raised once for every character typed into the pane, before the pane acts on it.
    void KeyPress(KeyPressEventArgs &e);
    // Raised with the context menu built, before it shows, so that the owner can add
    // its own actions below the pane's.
    void contextMenuAboutToShow(QMenu *menu);

protected:
    void changeEvent(QEvent *event) override;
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
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // The characters of `typed` that the owner let through.
    QString offer(const QString &typed);
    // The box's own editing of a key whose characters were all let through, or of
    // a key that produces none. False if the key means nothing to the box.
    bool editByKey(QKeyEvent *event, const QString &typed);
    // The box's own editing of one accepted character.
    void editByCharacter(QChar c);
    bool moveByKey(QKeyEvent *event);
    void insertAtCaret(const QString &text);
    void replaceRange(qsizetype from, qsizetype to, const QString &text);
    void deleteBackward();
    void deleteForward();
    void moveCaret(qsizetype to, bool select, bool afterRow = false);
    void moveByRows(qsizetype rows, bool select);
    qsizetype caretRow() const;
    qsizetype placeAt(const QPoint &point, bool *afterRow) const;
    qsizetype wordStart(qsizetype offset) const;
    qsizetype wordEnd(qsizetype offset) const;

    void applyFont();
    void updateWrapWidth();
    void updateScrollRange();
    bool atBottom() const;
    int visibleRows() const;
    int rowTop(qsizetype row) const;
    void updateRowsFrom(qsizetype row);
    void restartBlink();
    void notifyAccessible(qsizetype from, const QString &removed, qsizetype insertedTo);

    PaneLines lines_;
    PaneGlyphs glyphs_;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    qreal goalX_ = -1;
    bool readOnly_ = false;
    bool caretShown_ = false;
    bool dragging_ = false;
    // A caret at a wrap shows at the end of the row above (after End, or a click past it).
    bool caretAfterRow_ = false;
    QBasicTimer blink_;
    int rowHeight_ = 1;
};

#endif
