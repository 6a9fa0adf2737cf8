/*
 * Makes Enter and the keypad's Enter click each given button that has the focus. clickOnEnter
 * attaches a filter to each button, parented to the button so it lives and dies with it; the
 * filter takes such keys before the button sees them.
 */
#include "window/enter_clicks.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

class EnterClicks : public QObject
{
public:
    explicit EnterClicks(QAbstractButton *button)
        : QObject(button)
        , button_(button)
    {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != button_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is masked out so the keypad's Enter counts, while Shift, Ctrl or Alt
        // with Enter pass on untouched.
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!enter)
            return false;
        // On the press, as on those desktops: the button shows pressed a moment,
        // then clicks. A held key clicks once.
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            button_->animateClick();
        // Both press and release are swallowed, so the button's own key handling sees neither.
        return true;
    }

private:
    QAbstractButton *button_;
};

} // namespace

void clickOnEnter(std::initializer_list<QAbstractButton *> buttons)
{
    for (QAbstractButton *button : buttons)
        new EnterClicks(button);
}
