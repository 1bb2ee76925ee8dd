#pragma once
#include <cstdint>

#include "Clock.h"

// An access token can be sent while it is not empty and its expiry (100-ns
// ticks since 1970, 0 for none) still lies ahead; the clock is read only then.
inline bool TokenUsable(bool tokenEmpty, std::int64_t expiry) {
    return !tokenEmpty && expiry > 0 && SystemNowTicks() < expiry;
}

// The same at a time read before, for a caller that holds a lock the clock
// must not be read under.
inline bool TokenUsableAt(bool tokenEmpty, std::int64_t expiry, std::int64_t nowTicks) {
    return !tokenEmpty && expiry > 0 && nowTicks < expiry;
}
