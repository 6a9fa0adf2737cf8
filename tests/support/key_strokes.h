// What the user does in a pane, as the toolkit delivers it: a key press (with the
// text a real keyboard gives) or text that an input method commits.
#ifndef TALVOREN_KEY_STROKES_H
#define TALVOREN_KEY_STROKES_H

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMetaType>
#include <QString>
#include <QWidget>

struct Stroke
{
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;
    bool committed = false;
};

inline Stroke key(int k, const QString &text = QString(), Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return {k, modifiers, text, false};
}

inline Stroke commit(const QString &text)
{
    return {0, Qt::NoModifier, text, true};
}

inline Stroke letter(char c)
{
    return key(QChar(c).toUpper().unicode(), QString(QLatin1Char(c)));
}

inline void deliver(QWidget *pane, const Stroke &stroke)
{
    if (stroke.committed) {
        QInputMethodEvent event;
        event.setCommitString(stroke.text);
        QCoreApplication::sendEvent(pane, &event);
        return;
    }
    QKeyEvent press(QEvent::KeyPress, stroke.key, stroke.modifiers, stroke.text);
    QCoreApplication::sendEvent(pane, &press);
    QKeyEvent release(QEvent::KeyRelease, stroke.key, stroke.modifiers, stroke.text);
    QCoreApplication::sendEvent(pane, &release);
}

Q_DECLARE_METATYPE(Stroke)

#endif
