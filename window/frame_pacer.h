// Lets a window draw at most once a frame, however often its widgets change.
//
// Qt gathers every update() of a window's widgets into one dirty region and posts
// one UpdateRequest to the top-level widget; until that request has been handled
// it posts no other, and the dirty region only grows. The pacer lets a request
// through when a frame has passed since the last one, and holds one that comes
// sooner: Qt then posts nothing more, and the pacer delivers the held request
// when the frame is due, which paints and flushes everything changed meanwhile.
// A window with nothing to draw sets no timer.
#ifndef TALVOREN_FRAME_PACER_H
#define TALVOREN_FRAME_PACER_H

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

#include <chrono>

class QWidget;

class FramePacer : public QObject
{
    Q_OBJECT

public:
    // Paces `window`, a top-level widget, and lives as long as it.
    explicit FramePacer(QWidget *window);

    // A frame of the window's screen (its refresh rate, 60 Hz where it gives none),
    // unless a fixed one has been set.
    std::chrono::nanoseconds frameInterval() const;
    void setFrameInterval(std::chrono::nanoseconds interval);

    // Whether a held repaint waits for its frame.
    bool isFramePending() const { return due_.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void scheduleFrame();
    void deliverFrame();

    QWidget *window_;
    QElapsedTimer sinceFrame_;
    QBasicTimer due_;
    std::chrono::nanoseconds fixedInterval_{0};
    bool delivering_ = false;
};

#endif
