/*
 * Plain QPlainTextEdit panes that show control codes as Unicode control pictures. Appended text
 * lands at the end with the caret behind it. A keyPress callback can refuse a typed character.
 * PlainPanes stacks out above in inside a vertical splitter, with a hidden third pane below.
 */
#include "plain_panes.h"

#include <QKeyEvent>
#include <QSplitter>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {
QString withPictures(const QString &text, bool keepLineBreaks)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (keepLineBreaks && c == u'\n')
            continue;
        // A code below 0x20 maps into the control-pictures block, so a tab (0x09) becomes U+2409;
        // DEL gets its own picture.
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return shown;
}
} // namespace

PlainPane::PlainPane()
{
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
}

void PlainPane::appendText(const QString &text)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Passing false turns '\n' into a picture too, so appended text never breaks lines; resetText
    // keeps them.
    end.insertText(withPictures(text, false));
    setTextCursor(end);
}

void PlainPane::resetText(const QString &text)
{
    setPlainText(withPictures(text, true));
    moveCursor(QTextCursor::End);
}

void PlainPane::keyPressEvent(QKeyEvent *event)
{
    const QString typed = event->text();
    // With keyPress unset, every key goes through; only the first character of the event's text is
    // asked about, and a refused one is swallowed.
    if (!typed.isEmpty() && keyPress && !keyPress(typed.front())) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

PlainPanes::PlainPanes(QSize size, const QList<int> &splitSizes)
    : out(new PlainPane)
    , in(new PlainPane)
    , term(new PlainPane)
{
    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(out);
    split->addWidget(in);
    // Neither pane can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    layout->addWidget(term);
    term->hide();
    in->setReadOnly(true);
    resize(size);
    split->setSizes(splitSizes);
}
