#ifndef QORUTIL_IDLE_SWEEPER_H
#define QORUTIL_IDLE_SWEEPER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace qorutil {

// Runs a sweep on a thread of its own, every period from a wake() on, for as long
// as the sweep says something is left to sweep. A library is only called when its
// caller likes: a terminal that has moved to "< Not Connected >" calls nothing,
// yet the board it left must be freed for another terminal.
class IdleSweeper {
public:
    // `sweep` returns true while it should run again a period later.
    IdleSweeper(std::chrono::milliseconds period, std::function<bool()> sweep);
    // Waits for a sweep under way: what it sweeps must outlive this.
    ~IdleSweeper();
    IdleSweeper(const IdleSweeper &) = delete;
    IdleSweeper &operator=(const IdleSweeper &) = delete;

    // Something new to sweep later. The thread starts on the first call; where
    // the system has no thread to give, nothing is swept from here, and the next
    // call tries again.
    void wake();
    // Whether the thread runs: false while the system has given none, and then
    // nothing is swept unless the owner sweeps itself.
    bool isRunning();

private:
    void run();

    const std::chrono::milliseconds period_;
    const std::function<bool()> sweep_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t wakes_ = 0;
    // Waiting for a wake, not sweeping every period: only then is it woken.
    bool idle_ = true;
    std::thread thread_;
};

} // namespace qorutil

#endif // QORUTIL_IDLE_SWEEPER_H
