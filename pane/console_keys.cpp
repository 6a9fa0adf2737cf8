// What a key press in the console view sends: what an xterm sends for it. libvterm
// encodes the keys, so that the application cursor mode the peer asked for holds.
#include "pane/console_screen.h"
#include "pane/pane_keys.h"

#include <QKeyEvent>

#include <vterm.h>

namespace {

VTermKey vtermKey(int key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VTERM_KEY_TAB;
    case Qt::Key_Backspace:
        return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape:
        return VTERM_KEY_ESCAPE;
    case Qt::Key_Up:
        return VTERM_KEY_UP;
    case Qt::Key_Down:
        return VTERM_KEY_DOWN;
    case Qt::Key_Left:
        return VTERM_KEY_LEFT;
    case Qt::Key_Right:
        return VTERM_KEY_RIGHT;
    case Qt::Key_Insert:
        return VTERM_KEY_INS;
    case Qt::Key_Delete:
        return VTERM_KEY_DEL;
    case Qt::Key_Home:
        return VTERM_KEY_HOME;
    case Qt::Key_End:
        return VTERM_KEY_END;
    case Qt::Key_PageUp:
        return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown:
        return VTERM_KEY_PAGEDOWN;
    default:
        if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
            return VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1));
        return VTERM_KEY_NONE;
    }
}

} // namespace

QString ConsoleScreen::keyCharacters(const QKeyEvent &event)
{
    const Qt::KeyboardModifiers mods = event.modifiers();
    int vmod = VTERM_MOD_NONE;
    if (mods & Qt::ShiftModifier)
        vmod |= VTERM_MOD_SHIFT;
    if (mods & Qt::AltModifier)
        vmod |= VTERM_MOD_ALT;
    if (mods & Qt::ControlModifier)
        vmod |= VTERM_MOD_CTRL;
    // What the model owed its peer before is not the key's.
    const QByteArray owed = takeOutput();
    const VTermKey key = vtermKey(event.key());
    if (key == VTERM_KEY_BACKSPACE && vmod == VTERM_MOD_NONE) {
        // xterm's Backspace: DEL, unless the user chose BS.
        output_ += backspaceSendsControlH_ ? '\b' : '\x7f';
    } else if (key != VTERM_KEY_NONE) {
        vterm_keyboard_key(vt_, key, VTermModifier(vmod));
    } else {
        // A character: Ctrl with a letter its control code, Alt an ESC before it.
        const bool alt = vmod & VTERM_MOD_ALT;
        QString typed = typedText(event);
        if (typed.isEmpty() && alt && (mods & Qt::ControlModifier) == 0)
            typed = event.text();
        if (typed.isEmpty() && alt && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z && !(mods & Qt::ControlModifier))
            typed = QChar(char16_t(u'a' + (event.key() - Qt::Key_A)));
        // A character goes as a typed one does: the owner refuses one with no byte.
        QString characters;
        for (const QChar c : typed) {
            if (alt)
                characters += QChar(u'\x1b');
            characters += c;
        }
        output_ = owed;
        return characters;
    }
    const QString characters = QString::fromLatin1(takeOutput());
    output_ = owed;
    return characters;
}

QString ConsoleScreen::pasteCharacters(QStringView text)
{
    const QByteArray owed = takeOutput();
    // libvterm writes the brackets only while the peer has asked for them.
    vterm_keyboard_start_paste(vt_);
    QString characters = QString::fromLatin1(takeOutput());
    const bool bracketed = !characters.isEmpty();
    characters.reserve(characters.size() + text.size() + 6);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r') {
            // A terminal pastes a line end as Enter: CR, once for CR LF.
            characters += u'\r';
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            continue;
        }
        // A pasted ESC [ 201 ~ would end the brackets early and the rest would run
        // as typed: within brackets, ESC is left out, as xterm-like terminals do,
        // and so is 0x9B, which a peer reading 8-bit controls takes for ESC [.
        if (bracketed && (c == u'\x1b' || c == u'\x9b'))
            continue;
        characters += c;
    }
    vterm_keyboard_end_paste(vt_);
    characters += QString::fromLatin1(takeOutput());
    output_ = owed;
    return characters;
}
