// A single-shot timer that keeps to microseconds, for waits shorter than the
// millisecond a QTimer counts in: a relay that reads a stop-and-wait
// protocol's acknowledgement wants to look again within a fraction of one,
// without spinning the loop meanwhile. The wait is a timerfd the loop watches,
// so the window stays as responsive as with any timer; where there is none, a
// precise QTimer of the next whole millisecond stands in.
#ifndef TALVOREN_SHORT_WAIT_H
#define TALVOREN_SHORT_WAIT_H

#include <QObject>
#include <QTimer>

#include <chrono>

class QSocketNotifier;

class ShortWait : public QObject
{
    Q_OBJECT

public:
    explicit ShortWait(QObject *parent = nullptr);
    ~ShortWait() override;

    // timeout() once, `wait` from now (at the next turn of the loop for none);
    // a wait running is replaced.
    void start(std::chrono::microseconds wait);
    void stop();
    bool isActive() const { return active_; }

signals:
    void timeout();

private:
    void disarm();
    void expired();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QTimer fallback_;
    bool active_ = false;
    bool armed_ = false; // the timerfd runs
};

#endif
