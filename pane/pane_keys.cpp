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
