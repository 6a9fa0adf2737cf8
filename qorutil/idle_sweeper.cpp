#include "idle_sweeper.h"

#include <system_error>
#include <utility>

namespace qorutil {

IdleSweeper::IdleSweeper(std::chrono::milliseconds period, std::function<bool()> sweep)
    : period_(period)
    , sweep_(std::move(sweep))
{
}

IdleSweeper::~IdleSweeper()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void IdleSweeper::wake()
{
    bool idle = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        ++wakes_;
        idle = idle_;
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread(&IdleSweeper::run, this);
            } catch (const std::system_error &) {
                // No thread to be had: isRunning() tells the owner to sweep itself.
            }
        }
    }
    // A thread that sweeps every period sees the wake at its next sweep: waking it
    // on every open (a poll every few milliseconds) would only cost a switch.
    if (idle)
        changed_.notify_all();
}

bool IdleSweeper::isRunning()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return thread_.joinable();
}

void IdleSweeper::run()
{
    std::unique_lock<std::mutex> guard(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        changed_.wait(guard, [&] { return stopping_ || wakes_ != seen; });
        idle_ = false;
        // Every period while the sweep asks for more, or a wake came meanwhile.
        do {
            seen = wakes_;
            if (changed_.wait_for(guard, period_, [&] { return stopping_; }))
                return;
            // The sweep takes the library's lock: never while holding ours, which
            // wake() takes under the library's lock.
            guard.unlock();
            const bool more = sweep_();
            guard.lock();
            if (!more && wakes_ == seen) {
                idle_ = true;
                break;
            }
        } while (!stopping_);
        if (stopping_)
            return;
    }
}

} // namespace qorutil
