#pragma once
// A clock that moves only when the test says so. Sleepers wake when the
// steady time reaches their deadline.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Clock.h"
#include "ThreadHold.h"

class ManualClock final : public ClockSource {
public:
    // Starts at a steady time of 1000 s and 2026-12-16 00:00 UTC; installs itself.
    ManualClock();
    ~ManualClock() override;

    std::int64_t SteadyNowNs() override;
    std::int64_t SystemNowTicks() override;
    void SleepUntilSteady(std::int64_t deadlineNs) override;

    // Moves both clocks forward.
    void Advance(std::int64_t ns);
    void AdvanceMs(std::int64_t ms) { Advance(ms * 1'000'000); }
    void AdvanceSeconds(std::int64_t s) { Advance(s * 1'000'000'000); }
    // Number of threads blocked in SleepUntilSteady.
    int Sleepers();
    // Blocks until `count` threads sleep (real time, bounded).
    bool WaitForSleepers(int count);
    // The next sleeper to wake stops there, before its sleep returns, until
    // the hold is released.
    std::shared_ptr<ThreadHold> HoldNextWaking();
    // The next thread to read the steady time stops there, before the read
    // returns, until the hold is released.
    std::shared_ptr<ThreadHold> HoldNextSteadyRead();

    static constexpr std::int64_t kTicksPerSecond = 10'000'000;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::int64_t steadyNs_;
    std::int64_t systemTicks_;
    int sleepers_ = 0;
    std::shared_ptr<ThreadHold> wakingHold_;
    std::shared_ptr<ThreadHold> readHold_;
};
