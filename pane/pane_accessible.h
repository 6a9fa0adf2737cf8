// What screen readers see of a terminal pane: an editable text, as a Qt text box
// shows itself, one character for each byte, control codes as their pictures; in
// hex view the dump as shown; in the console view its rows in view, a line each,
// the caret at its cursor.
#ifndef TALVOREN_PANE_ACCESSIBLE_H
#define TALVOREN_PANE_ACCESSIBLE_H

#include <QAccessibleWidget>

class TerminalPane;

class PaneAccessible : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit PaneAccessible(TerminalPane *pane);

    // Makes Qt ask this class for every pane; safe to call more than once.
    static void install();

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;
    // Lines are the pane's rows, each read with its time when the time column shows.
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;

private:
    TerminalPane *pane() const;
    // The pane's byte offset for a reader's offset (in hex view, of the dump's text).
    qsizetype toByte(int offset) const;
    // The row that holds `offset`, with its time in front when one shows.
    QString rowText(int offset, int *startOffset, int *endOffset) const;
};

#endif
