#ifndef QORUTIL_ARRIVAL_ORDER_LOCK_H
#define QORUTIL_ARRIVAL_ORDER_LOCK_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qorutil {

// A lock taken in the order it was asked for (a ticket lock). std::mutex lets a
// thread that unlocks and locks again in a loop take it back before a waiting
// thread wakes, so a caller that reopens a silent board in a loop could keep the
// others out for seconds; here a caller waits only for those that came before it.
// Meets BasicLockable, for std::lock_guard.
class ArrivalOrderLock {
public:
    ArrivalOrderLock() = default;
    ArrivalOrderLock(const ArrivalOrderLock &) = delete;
    ArrivalOrderLock &operator=(const ArrivalOrderLock &) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(mutex_);
        const std::uint64_t ticket = nextTicket_++;
        turnChanged_.wait(guard, [&] { return serving_ == ticket; });
    }

    void unlock()
    {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            ++serving_;
        }
        // Every waiter checks whether its ticket is up; there are as many as threads.
        turnChanged_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

} // namespace qorutil

#endif // QORUTIL_ARRIVAL_ORDER_LOCK_H
