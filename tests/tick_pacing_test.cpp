// The tick's pacing time lives as long as the library: one test in this file,
// so that no other case has started it first.
#include <gtest/gtest.h>

#include "TickTest.h"

namespace {

class TickPacingTest : public TickTest {};

TEST_F(TickPacingTest, PollsOnceASecondFromASecondAfterTheFirstAuthorisedFrame) {
    GiveTokens("access-1", "refresh-1", 3600);
    {
        std::scoped_lock lock(api->dataMutex);
        api->tokenExpiry = 0;  // not authorised: the tick does nothing
    }
    plugin->PollAndUpdateOverlay();
    clock.AdvanceSeconds(5);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(PollRequests(), 0u);

    Authorise();
    plugin->PollAndUpdateOverlay();  // first authorised frame: starts the pacing
    clock.Advance(999'999'999);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(PollRequests(), 0u);
    {
        std::scoped_lock lock(api->dataMutex);
        api->tokenExpiry = clock.SystemNowTicks() + 3600 * ManualClock::kTicksPerSecond;
    }
    clock.Advance(1);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(PollRequests(), 1u);

    // Outstanding replies hold nothing up.
    for (int second = 0; second < 3; ++second) {
        clock.AdvanceMs(500);
        plugin->PollAndUpdateOverlay();
        clock.AdvanceMs(500);
        plugin->PollAndUpdateOverlay();
    }
    EXPECT_EQ(PollRequests(), 4u);
    EXPECT_EQ(host.PendingHttpCount(), 4u);

    // Disconnected, then authorised again later: the first frame polls at once.
    {
        std::scoped_lock lock(api->dataMutex);
        api->authenticated = false;
        api->accessToken.clear();
    }
    clock.AdvanceSeconds(10);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(PollRequests(), 4u);
    GiveTokens("access-2", "refresh-1", 3600);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(PollRequests(), 5u);
    host.DropPending();
}

}  // namespace
