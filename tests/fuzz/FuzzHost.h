#pragma once
// What every target shares: one test host for the whole run, with the console
// set so that log lines are formatted and recorded as in the plugin.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Logging.h"
#include "TestHost.h"

inline TestHost& FuzzHost() {
    static TestHost* host = [] {
        auto* made = new TestHost();
        globalCvarManager = std::make_shared<CVarManagerWrapper>();
        return made;
    }();
    return *host;
}

// A broken property is a crash: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
