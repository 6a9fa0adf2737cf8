/*
 * Holds a top-level window's UpdateRequest events so that it paints at most once a frame interval.
 * The event filter lets a request through when a frame has passed since the last one, restarting
 * sinceFrame_. Otherwise it swallows the request and starts due_ for the time left. When due_
 * fires, deliverFrame sends one fresh request, with delivering_ letting it past the filter.
 */
#include "window/frame_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>

namespace {
constexpr double kDefaultRefreshRate = 60.0;
} // namespace

FramePacer::FramePacer(QWidget *window)
    : QObject(window)
    , window_(window)
{
    window_->installEventFilter(this);
}

std::chrono::nanoseconds FramePacer::frameInterval() const
{
    if (fixedInterval_.count() > 0)
        return fixedInterval_;
    const QScreen *screen = window_->screen();
    const double rate = screen && screen->refreshRate() > 0 ? screen->refreshRate() : kDefaultRefreshRate;
    // At 60 Hz this is 1e9 / 60, so 16,666,666 ns.
    return std::chrono::nanoseconds(static_cast<long long>(1e9 / rate));
}

void FramePacer::setFrameInterval(std::chrono::nanoseconds interval)
{
    fixedInterval_ = interval;
    // A frame already waiting is rescheduled for the new interval; QBasicTimer::start restarts
    // due_.
    if (due_.isActive())
        scheduleFrame();
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != window_ || event->type() != QEvent::UpdateRequest || delivering_)
        return QObject::eventFilter(watched, event);
    if (due_.isActive())
        return true;
    if (!sinceFrame_.isValid() || std::chrono::nanoseconds(sinceFrame_.nsecsElapsed()) >= frameInterval()) {
        sinceFrame_.start();
        return false;
    }
    // Held: the window keeps gathering its changes until the frame is due.
    scheduleFrame();
    return true;
}

void FramePacer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != due_.timerId())
        return QObject::timerEvent(event);
    deliverFrame();
}

void FramePacer::scheduleFrame()
{
    using namespace std::chrono;
    // For example, with 16.67 ms frames and 5 ms elapsed, 11.67 ms are left, which rounds up to 12
    // ms. Time already overdue gives 0, so the timer fires at once.
    const nanoseconds left = frameInterval() - nanoseconds(sinceFrame_.isValid() ? sinceFrame_.nsecsElapsed() : 0);
    // Rounded up: a frame comes no sooner than due.
    const auto ms = std::max<milliseconds::rep>(ceil<milliseconds>(left).count(), 0);
    due_.start(static_cast<int>(ms), Qt::PreciseTimer, this);
}

void FramePacer::deliverFrame()
{
    due_.stop();
    sinceFrame_.start();
    // Without this flag the filter would hold this request as well: sinceFrame_ has just
    // restarted, so no frame has passed.
    delivering_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    delivering_ = false;
}
