#include "window/terminal_pane.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

// Control codes show as their Unicode control pictures (U+2400 block), so that a
// byte stream stays one readable run and no byte is swallowed by the text layout.
constexpr char32_t kPictures = 0x2400;
constexpr char32_t kDeletePicture = 0x2421;

QString toDisplay(const QString &text)
{
    QString shown = text;
    for (QChar &c : shown) {
        if (c.unicode() < 0x20)
            c = QChar(static_cast<char16_t>(kPictures + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(static_cast<char16_t>(kDeletePicture));
    }
    return shown;
}

// From the document's raw text: Qt's plain text would turn a no-break space
// (byte 0xA0) into a plain one. Only the box's own line breaks become '\n'.
QString fromDisplay(const QString &shown)
{
    QString text = shown;
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator)
            c = QLatin1Char('\n');
        else if (c.unicode() >= kPictures && c.unicode() < kPictures + 0x20)
            c = QChar(static_cast<char16_t>(c.unicode() - kPictures));
        else if (c.unicode() == kDeletePicture)
            c = QChar(char16_t{0x7F});
    }
    return text;
}

// The characters a key press produces. Tab moves the focus and Delete edits: they
// produce none. With Ctrl a letter is its control code on every platform, also
// where the event carries the plain letter; Ctrl with a digit or a sign produces
// nothing, as the box would not enter it either.
QString typedText(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab || event.key() == Qt::Key_Delete)
        return {};
    const QString text = event.text();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return text;
    if (text.size() == 1) {
        const char16_t c = text[0].unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            return QString(QChar(static_cast<char16_t>(c & 0x1F)));
    }
    const bool controlCodes = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
    return controlCodes ? text : QString();
}

// The key that stands for a lone character, so that the box edits as for the real key.
Qt::Key keyFor(QChar c)
{
    switch (c.unicode()) {
    case u'\r':
        return Qt::Key_Return;
    case u'\b':
        return Qt::Key_Backspace;
    default:
        return Qt::Key_unknown;
    }
}

} // namespace

TerminalPane::TerminalPane(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUndoRedoEnabled(false);
}

void TerminalPane::appendText(const QString &text)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(toDisplay(text));
    setTextCursor(end);
}

void TerminalPane::resetText(const QString &text)
{
    setPlainText(toDisplay(text));
    moveCursor(QTextCursor::End);
}

QString TerminalPane::text() const
{
    return fromDisplay(document()->toRawText());
}

QMimeData *TerminalPane::createMimeDataFromSelection() const
{
    // What is copied are the bytes, not the pictures that stand for them. Plain
    // text only: Qt's own would fill in its plain text later, and lose 0xA0.
    auto *data = new QMimeData;
    data->setText(fromDisplay(textCursor().selection().toRawText()));
    return data;
}

QString TerminalPane::offer(const QString &typed)
{
    QString accepted;
    for (const char32_t c : typed.toUcs4()) {
        KeyPressEventArgs e;
        e.KeyChar = c;
        emit KeyPress(e);
        if (!e.Handled)
            accepted += QString::fromUcs4(&c, 1);
    }
    return accepted;
}

void TerminalPane::keyPressEvent(QKeyEvent *event)
{
    const QString typed = typedText(*event);
    if (typed.isEmpty()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    const QString accepted = offer(typed);
    if (accepted == typed) {
        QPlainTextEdit::keyPressEvent(event); // the box's own editing: Enter, Backspace, shortcuts
    } else {
        // Only some got through: the box acts on each of those alone.
        for (const QChar c : accepted) {
            QKeyEvent one(event->type(), keyFor(c), Qt::NoModifier, QString(c));
            QPlainTextEdit::keyPressEvent(&one);
        }
    }
    event->accept();
}

void TerminalPane::inputMethodEvent(QInputMethodEvent *event)
{
    // Composed text is typed text: each character is offered like a key press.
    const QString commit = event->commitString();
    if (commit.isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    const QString accepted = offer(commit);
    if (accepted == commit) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(accepted, event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&filtered);
}
