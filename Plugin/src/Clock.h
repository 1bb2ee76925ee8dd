#pragma once
// The one place the plugin reads time. Tests install their own source so that
// no test waits through the plugin's intervals.
#include <cstdint>

class ClockSource {
public:
    virtual ~ClockSource() = default;
    // Steady clock, nanoseconds.
    virtual std::int64_t SteadyNowNs() = 0;
    // System clock, 100-ns ticks since 1970-01-01 00:00 UTC.
    virtual std::int64_t SystemNowTicks() = 0;
    // Blocks until SteadyNowNs() has reached `deadlineNs`.
    virtual void SleepUntilSteady(std::int64_t deadlineNs) = 0;
};

// Null restores the real clocks. The caller keeps the source alive while installed.
void InstallClockSource(ClockSource* source);

std::int64_t SteadyNowNs();
std::int64_t SystemNowTicks();
void SleepUntilSteady(std::int64_t deadlineNs);
