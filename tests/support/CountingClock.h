#pragma once
// A clock for code that waits out a held file: each wait returns at once, is
// counted and checked for its length, and may let the file go.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "Clock.h"
#include "ManualClock.h"

class CountingClock final : public ClockSource {
public:
    // `onWait` gets the number of the wait that just ended, from 1.
    explicit CountingClock(std::function<void(int)> onWait) : onWait_(std::move(onWait)) { InstallClockSource(this); }
    ~CountingClock() override { InstallClockSource(nullptr); }
    std::int64_t SteadyNowNs() override {
        std::scoped_lock lock(mutex_);
        return nowNs_;
    }
    std::int64_t SystemNowTicks() override { return 1'797'379'200LL * ManualClock::kTicksPerSecond; }
    void SleepUntilSteady(std::int64_t deadlineNs) override {
        std::scoped_lock lock(mutex_);
        waitsNs_.push_back(deadlineNs - nowNs_);
        nowNs_ = std::max(nowNs_, deadlineNs);
        onWait_(static_cast<int>(waitsNs_.size()));
    }
    std::vector<std::int64_t> Waits() {
        std::scoped_lock lock(mutex_);
        return waitsNs_;
    }

private:
    std::function<void(int)> onWait_;
    std::mutex mutex_;
    std::int64_t nowNs_ = 1'000'000'000;
    std::vector<std::int64_t> waitsNs_;
};
