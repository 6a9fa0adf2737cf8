// Bars of the owner's along the pane's bottom edge (the send bar, a hint): the
// rows end above them while they show, so that they never hide the newest bytes.
#include "pane/terminal_pane.h"

#include <QKeyEvent>

void TerminalPane::addBottomBar(QWidget *bar)
{
    if (!bar || bottomBars_.contains(bar))
        return;
    bottomBars_ << bar;
    bar->setParent(this);
    bar->installEventFilter(this);
    // A bar that goes gives its room back.
    connect(bar, &QObject::destroyed, this,
            [this] { QMetaObject::invokeMethod(this, &TerminalPane::placeBottomBar, Qt::QueuedConnection); });
    placeBottomBar();
}

bool TerminalPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched && watched->isWidgetType() && bottomBars_.contains(static_cast<QWidget *>(watched))) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::LayoutRequest:
            placeBottomBar();
            break;
        case QEvent::KeyPress:
            // What a bar leaves of the keys that reach it there too (F2, the quick sends).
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
    bottomBars_.removeAll(nullptr);
    int height = 0;
    for (const QPointer<QWidget> &bar : std::as_const(bottomBars_)) {
        if (!bar->isHidden())
            height += bar->sizeHint().height();
    }
    // The find box's strip at the top stays; the viewport's resize keeps the end in view.
    if (viewportMargins().bottom() != height)
        setViewportMargins(0, viewportMargins().top(), 0, height);
    // The first added is nearest the rows.
    const QRect view = viewport()->geometry();
    int top = view.bottom() + 1;
    for (const QPointer<QWidget> &bar : std::as_const(bottomBars_)) {
        if (bar->isHidden())
            continue;
        const int barHeight = bar->sizeHint().height();
        bar->setGeometry(view.left(), top, view.width(), barHeight);
        top += barHeight;
    }
}
