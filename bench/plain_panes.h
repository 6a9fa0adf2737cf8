// The receive and transmit panes as a plain QPlainTextEdit holds them, for the
// same measurements beside ours: the text box the terminal used to have.
#ifndef TALVOREN_PLAIN_PANES_H
#define TALVOREN_PLAIN_PANES_H

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>

class PlainPane : public QPlainTextEdit
{
public:
    PlainPane();

    // Asked for every typed character; false keeps the box from entering it.
    std::function<bool(QChar)> keyPress;

    // Control codes as their pictures, at the end, caret behind: as the old pane did.
    void appendText(const QString &text);
    // '\n' starts a new line.
    void resetText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// Transmit above receive in a splitter, and a hidden combined pane, sized like
// the window's.
class PlainPanes : public QWidget
{
public:
    PlainPanes(QSize size, const QList<int> &splitSizes);

    PlainPane *out;
    PlainPane *in;
    PlainPane *term;
};

#endif
