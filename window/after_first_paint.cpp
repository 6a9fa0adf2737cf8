/*
 * Defers a task to just after a widget's first paint: the filter catches the paint, queues the
 * task on a zero timer, then the object deletes itself.
 */
#include "window/after_first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AfterFirstPaint::AfterFirstPaint(QWidget *widget, std::function<void()> task)
    : QObject(widget)
    , task_(std::move(task))
{
    widget->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && task_) {
        watched->removeEventFilter(this);
        // Once this paint has been flushed to the screen.
        QTimer::singleShot(0, this, [this] {
            task_();
            deleteLater();
        });
    }
    return QObject::eventFilter(watched, event);
}
