#include "pane/pane_keys.h"

#include <QKeyEvent>

#include <algorithm>

QString typedText(const QKeyEvent &event)
{
    if (event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab || event.key() == Qt::Key_Delete)
        return {};
    const QString text = event.text();
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
        return text;
    if (text.size() <= 1) {
        const auto isLatin = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
        char16_t c = text.isEmpty() ? 0 : text[0].unicode();
        // A layout without Latin letters (Cyrillic, Greek) gives its own letter, or
        // no text, while the platform names the key by its Latin letter: that
        // letter's code is what Ctrl with the key means.
        const int key = event.key();
        if (!isLatin(c) && (text.isEmpty() || text[0].isLetter()) && key >= Qt::Key_A && key <= Qt::Key_Z)
            c = static_cast<char16_t>(u'A' + (key - Qt::Key_A));
        if (isLatin(c))
            return QString(QChar(static_cast<char16_t>(c & 0x1F)));
    }
    const bool controlCodes = std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
    return controlCodes ? text : QString();
}
