// The editing half of a terminal pane: its text, caret and selection, the box's
// own editing of keys and typed characters, and the clipboard. It knows rows (the
// caret moves by them) but not pixels on screen: the view asks it to move and
// repaints what it reports changed.
#ifndef TALVOREN_PANE_CONTROL_H
#define TALVOREN_PANE_CONTROL_H

#include "pane/pane_directions.h"
#include "pane/pane_highlights.h"
#include "pane/pane_lines.h"
#include "pane/pane_times.h"

#include <QObject>
#include <QTextCursor>

#include <functional>

class QKeyEvent;

// One character that the keyboard or the input method produced. Setting Handled
// keeps the pane from acting on it.
struct KeyPressEventArgs
{
    char32_t KeyChar = 0;
    bool Handled = false;
};

class PaneControl : public QObject
{
    Q_OBJECT

public:
    explicit PaneControl(QObject *parent = nullptr);

    PaneLines &lines() { return lines_; }
    const PaneLines &lines() const { return lines_; }
    PaneDirections &directions() { return directions_; }
    const PaneDirections &directions() const { return directions_; }
    // When each row's first byte crossed the link (appended, or typed at the caret).
    const PaneTimes &times() const { return times_; }
    // What the owner asked to be drawn in colour, and where time spans count from.
    PaneHighlights &highlights() { return highlights_; }
    const PaneHighlights &highlights() const { return highlights_; }

    // `crossed`: when the text crossed the link, microseconds since the epoch.
    void appendText(const QString &text, PaneDirection direction, qint64 crossed);
    void resetText(const QString &text);
    QString text() const;
    // Control codes as the pictures that stand for them, for screen readers.
    QString shownText(qsizetype from, qsizetype to) const;
    QString selectedText() const;

    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly) { readOnly_ = readOnly; }
    // Refuses the box's own edits (paste, cut, Delete) but still enters what is
    // typed: a view that shows the text otherwise (hex) must not lose a sent key.
    void setOwnEditsRefused(bool refused) { ownEditsRefused_ = refused; }

    qsizetype caret() const { return caret_; }
    qsizetype anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    qsizetype selectionStart() const { return std::min(anchor_, caret_); }
    qsizetype selectionEnd() const { return std::max(anchor_, caret_); }
    // The row the caret shows on: at a wrap, the end of the row above after End.
    qsizetype caretRow() const;

    void setSelection(qsizetype anchor, qsizetype caret);
    void moveCursor(QTextCursor::MoveOperation operation, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
    // `afterRow`: a caret at a wrap shows at the end of the row above.
    void moveCaret(qsizetype to, QTextCursor::MoveMode mode, bool afterRow = false);
    void moveByRows(qsizetype rows, QTextCursor::MoveMode mode);
    void selectWordAt(qsizetype offset);

    // Offers each typed character to the owner; returns those it let through.
    QString offer(const QString &typed);
    // The box's own editing of a key press; false if the key means nothing to it.
    bool handleKey(QKeyEvent *event);
    // Characters the input method composed: offered and entered as typed.
    void commitTyped(const QString &text);
    // Typed characters count as sent; the box's own paste as the program's text.
    void insertAtCaret(const QString &text, PaneDirection direction = PaneDirection::Unmarked);
    void deleteForward();

    // What copy puts on the clipboard; the selected bytes unless the view shows them otherwise.
    void setCopyText(std::function<QString()> copyText) { copyText_ = std::move(copyText); }

    // Whether text edits report the shown text they removed (costly; for readers).
    void setReportsRemovedText(bool on) { reportsRemoved_ = on; }

public slots:
    void selectAll();
    void copy();
    void cut();
    void paste();
    void pasteSelection();

signals:
    // Raised once for every character typed, before the box acts on it.
    void KeyPress(KeyPressEventArgs &e);
    // Rows [firstRow, lastRow] need drawing again; lastRow -1 for all below.
    void updateRequest(qsizetype firstRow, qsizetype lastRow);
    // The caret moved by the user's hand (not by an append).
    void cursorMoved();
    void selectionChanged();
    // [from, insertedTo) now holds new text where `removed` (shown text, when
    // reported) stood; an append has from at the old end and nothing removed.
    void textChanged(qsizetype from, const QString &removed, qsizetype insertedTo);

private:
    void editByCharacter(QChar c);
    bool moveByKey(QKeyEvent *event);
    void replaceRange(qsizetype from, qsizetype to, const QString &text, PaneDirection direction);
    // Stamps the rows that the crossed bytes [from, to) start, and the row the
    // first of them joins unless it has its time already.
    void stampRows(qsizetype from, qsizetype to, qint64 crossed);
    bool startsRow(PaneLines::Place place) const;
    bool rowHasTimeBefore(qsizetype offset) const;
    void deleteBackward();
    qsizetype wordStart(qsizetype offset) const;
    qsizetype wordEnd(qsizetype offset) const;

    PaneLines lines_;
    PaneDirections directions_;
    PaneTimes times_;
    PaneHighlights highlights_;
    // The text's end while its last row has its time: an append there needs no look back.
    qsizetype stampedEnd_ = -1;
    qsizetype caret_ = 0;
    qsizetype anchor_ = 0;
    qreal goalX_ = -1;
    bool readOnly_ = false;
    bool ownEditsRefused_ = false;
    bool caretAfterRow_ = false;
    bool reportsRemoved_ = false;
    std::function<QString()> copyText_;
};

#endif
