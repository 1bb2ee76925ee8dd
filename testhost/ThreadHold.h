#pragma once
// Stops the thread that reaches a chosen point (ManualClock: the next
// wake-up) until the test lets it go, so that a test can land an event at
// exactly that point. Every wait is bounded in real time: a test that fails
// before it releases the thread does not hang it.
#include <chrono>
#include <condition_variable>
#include <mutex>

class ThreadHold {
public:
    // Called by the thread that reached the point; returns once released (or
    // after the bound, when the test never let it go).
    void Stop() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, kBound, [this] { return released_; });
    }
    // True once a thread stopped here.
    bool WaitReached() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kBound, [this] { return reached_; });
    }
    void Release() {
        {
            std::scoped_lock lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

    static constexpr std::chrono::seconds kBound{20};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};
