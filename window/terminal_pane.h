// A terminal pane: a text box that the program only appends to and resets, and
// that asks its owner, through KeyPress, whether each typed character may stand.
#ifndef TALVOREN_TERMINAL_PANE_H
#define TALVOREN_TERMINAL_PANE_H

#include <QPlainTextEdit>

// One character that the keyboard or the input method produced. Setting Handled
// keeps the pane from acting on it.
struct KeyPressEventArgs
{
    char32_t KeyChar = 0;
    bool Handled = false;
};

class TerminalPane : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TerminalPane(QWidget *parent = nullptr);

    // Adds `text` at the very end, whatever the caret, and leaves the caret behind it.
    void appendText(const QString &text);
    // Replaces the whole text.
    void resetText(const QString &text);
    // The pane's characters: control codes as they came, the box's own line breaks as '\n'.
    QString text() const;

signals:
    // Raised once for every character typed into the pane, before the pane acts on it.
    void KeyPress(KeyPressEventArgs &e);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    // The characters of `typed` that the owner let through.
    QString offer(const QString &typed);
};

#endif
