/*
 * Gives ShortWait its one timeout from one of two sources: a Linux timerfd watched by a
 * QSocketNotifier, or a precise single-shot QTimer. start() arms one source and stops the other,
 * and both end in expired(), which emits timeout() only while active_ is set, so a fire that comes
 * after stop() or after the wait was replaced is dropped. armed_ records whether the timerfd holds
 * a pending expiry, so that disarm() only makes the system call when there is one.
 */
#include "session/short_wait.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

ShortWait::ShortWait(QObject *parent)
    : QObject(parent)
{
    fallback_.setSingleShot(true);
    fallback_.setTimerType(Qt::PreciseTimer);
    connect(&fallback_, &QTimer::timeout, this, &ShortWait::expired);
#ifdef Q_OS_LINUX
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ >= 0) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            // Nothing to read is a wait replaced after the loop saw it end: setting
            // the timer again forgets its expiry.
            std::uint64_t expirations = 0;
            if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations && expirations > 0) {
                armed_ = false;
                expired();
            }
        });
    }
#endif
}

ShortWait::~ShortWait()
{
#ifdef Q_OS_LINUX
    // The notifier is deleted before its descriptor is closed, so the loop never watches a closed
    // or reused descriptor.
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
#endif
}

void ShortWait::start(std::chrono::microseconds wait)
{
    using namespace std::chrono;
    active_ = true;
    // None is a zero timer: it fires once the loop has looked at everything else.
    if (wait <= microseconds::zero() || fd_ < 0) {
        disarm();
        // Rounded up, never down, so the fallback never fires early: a 300 µs wait becomes 1 ms. A
        // zero or negative wait becomes a 0 ms timer.
        fallback_.start(ceil<milliseconds>(std::max(wait, microseconds::zero())));
        return;
    }
    fallback_.stop();
#ifdef Q_OS_LINUX
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(duration_cast<seconds>(wait).count());
    // Split into whole seconds and the rest in nanoseconds: 1.5 s gives tv_sec 1 and tv_nsec
    // 500000000. Flags 0 make the time relative to now, and a zero it_interval keeps it
    // single-shot.
    when.it_value.tv_nsec = static_cast<long>(duration_cast<nanoseconds>(wait % seconds(1)).count());
    armed_ = ::timerfd_settime(fd_, 0, &when, nullptr) == 0;
    // If the timerfd cannot be set, the wait still ends, a whole millisecond late at most.
    if (!armed_)
        fallback_.start(ceil<milliseconds>(wait));
#endif
}

void ShortWait::stop()
{
    active_ = false;
    fallback_.stop();
    disarm();
}

void ShortWait::disarm()
{
#ifdef Q_OS_LINUX
    if (!armed_)
        return;
    armed_ = false;
    // An all-zero it_value disarms a timerfd and drops any expiry not yet read.
    const itimerspec never{};
    ::timerfd_settime(fd_, 0, &never, nullptr);
#endif
}

void ShortWait::expired()
{
    // Guards against a second source or a stale expiry: only the first fire after start() reaches
    // timeout().
    if (!active_)
        return;
    active_ = false;
    emit timeout();
}
