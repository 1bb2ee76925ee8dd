#pragma once
// Wall-time limits in the tests catch hangs and waits that take seconds. The
// sanitizers and Wine make everything several times slower, more so on a
// busy machine, so a run under them gets more room.
#include "TestPlatform.h"

inline bool SlowRun() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    static const bool underWine = RunsUnderWine();
    return underWine;
#endif
}
