// A bar of the owner's along the pane's bottom edge: the rows end above it
// while it shows, so that it never hides the newest bytes.
#include "pane/terminal_pane.h"

#include <QKeyEvent>

void TerminalPane::setBottomBar(QWidget *bar)
{
    if (bottomBar_)
        bottomBar_->removeEventFilter(this);
    bottomBar_ = bar;
    if (bar) {
        bar->setParent(this);
        bar->installEventFilter(this);
    }
    placeBottomBar();
}

bool TerminalPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == bottomBar_ && watched != nullptr) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            placeBottomBar();
            break;
        case QEvent::KeyPress:
            // What the bar leaves of the keys that reach it there too (F2, the quick sends).
            return triggerKey(*static_cast<QKeyEvent *>(event), PaneActions::Reach::PaneAndBar);
        default:
            break;
        }
        return false;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void TerminalPane::placeBottomBar()
{
    const int height = bottomBar_ && !bottomBar_->isHidden() ? bottomBar_->sizeHint().height() : 0;
    // The find box's strip at the top stays; the viewport's resize keeps the end in view.
    if (viewportMargins().bottom() != height)
        setViewportMargins(0, viewportMargins().top(), 0, height);
    if (height > 0) {
        const QRect view = viewport()->geometry();
        bottomBar_->setGeometry(view.left(), view.bottom() + 1, view.width(), height);
    }
}
