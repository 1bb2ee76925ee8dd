/*
 * Routes every time read through one atomic pointer to a ClockSource, which starts at the real
 * clock; InstallClockSource swaps it, and each free function loads the pointer anew, so a swap
 * applies from the next call.
 */
#include "Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class RealClock final : public ClockSource {
public:
    std::int64_t SteadyNowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::int64_t SystemNowTicks() override {
        // 100-ns ticks since the Unix epoch, whatever the clock's own period.
        return std::chrono::duration_cast<std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    void SleepUntilSteady(std::int64_t deadlineNs) override {
        // Checks the clock again after each sleep, since sleep_for may wake early; a deadline
        // already past returns at once.
        for (std::int64_t now = SteadyNowNs(); now < deadlineNs; now = SteadyNowNs())
            std::this_thread::sleep_for(std::chrono::nanoseconds(deadlineNs - now));
    }
};

RealClock realClock;
std::atomic<ClockSource*> current{&realClock};

}  // namespace

// Null maps to the real clock, so the unchecked dereferences below never meet null.
void InstallClockSource(ClockSource* source) { current.store(source != nullptr ? source : &realClock); }

std::int64_t SteadyNowNs() { return current.load()->SteadyNowNs(); }
std::int64_t SystemNowTicks() { return current.load()->SystemNowTicks(); }
void SleepUntilSteady(std::int64_t deadlineNs) { current.load()->SleepUntilSteady(deadlineNs); }
