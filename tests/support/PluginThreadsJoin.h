#pragma once
// Joining the plugin's threads when some of them sleep on a driven clock.
#include <atomic>
#include <chrono>
#include <thread>

#include "ManualClock.h"
#include "PluginThreads.h"

// Follow-up threads sleep on the driven clock: it is kept moving until they
// have all ended, also one that has not begun its sleep yet.
inline void JoinPluginThreadsTicking(ManualClock& clock) {
    std::atomic<bool> joined{false};
    std::thread ticker([&] {
        while (!joined) {
            clock.AdvanceMs(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    JoinPluginThreads();
    joined = true;
    ticker.join();
}
