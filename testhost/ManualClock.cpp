/*
 * A ClockSource driven by the test: steady and system time change only in Advance, which wakes the
 * sleepers whose deadline has been reached. Two one-shot holds let a test freeze the next waking
 * sleeper or the next steady reader. All state sits under one mutex, with one condition variable
 * that sleepers and WaitForSleepers share.
 */
#include "ManualClock.h"

#include <chrono>

ManualClock::ManualClock() : steadyNs_(1'000'000'000'000), systemTicks_(1'797'379'200LL * kTicksPerSecond) {
    InstallClockSource(this);
}

ManualClock::~ManualClock() { InstallClockSource(nullptr); }

std::int64_t ManualClock::SteadyNowNs() {
    std::unique_lock lock(mutex_);
    // Moving the hold out makes it one-shot; the lock is dropped while the thread is stopped, so
    // the test can still Advance or read the clock.
    if (std::shared_ptr<ThreadHold> hold = std::move(readHold_)) {
        lock.unlock();
        hold->Stop();
        lock.lock();
    }
    return steadyNs_;
}

std::int64_t ManualClock::SystemNowTicks() {
    std::scoped_lock lock(mutex_);
    return systemTicks_;
}

void ManualClock::SleepUntilSteady(std::int64_t deadlineNs) {
    std::unique_lock lock(mutex_);
    // Notifying on entry lets WaitForSleepers see the new sleeper.
    ++sleepers_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return steadyNs_ >= deadlineNs; });
    --sleepers_;
    // Only the first sleeper to wake after HoldNextWaking takes the hold.
    std::shared_ptr<ThreadHold> hold = std::move(wakingHold_);
    lock.unlock();
    if (hold) hold->Stop();
}

std::shared_ptr<ThreadHold> ManualClock::HoldNextWaking() {
    auto hold = std::make_shared<ThreadHold>();
    std::scoped_lock lock(mutex_);
    wakingHold_ = hold;
    return hold;
}

std::shared_ptr<ThreadHold> ManualClock::HoldNextSteadyRead() {
    auto hold = std::make_shared<ThreadHold>();
    std::scoped_lock lock(mutex_);
    readHold_ = hold;
    return hold;
}

void ManualClock::Advance(std::int64_t ns) {
    {
        std::scoped_lock lock(mutex_);
        steadyNs_ += ns;
        // System ticks are 100 ns each, since kTicksPerSecond is 10'000'000. AdvanceMs(5) adds
        // 5'000'000 ns and 50'000 ticks; Advance(150) adds only one tick and drops the remainder.
        systemTicks_ += ns / 100;
    }
    changed_.notify_all();
}

int ManualClock::Sleepers() {
    std::scoped_lock lock(mutex_);
    return sleepers_;
}

bool ManualClock::WaitForSleepers(int count) {
    std::unique_lock lock(mutex_);
    // Returns false when ten real seconds pass first.
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sleepers_ >= count; });
}
