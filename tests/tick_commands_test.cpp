/*
 * Drives PollAndUpdateOverlay, the plugin's per-frame tick, against a fake host and a manual
 * clock. It checks which menu commands the tick sends and how it retries a failed token refresh.
 * SetState puts the tick's inputs in place in one call: the game flags on the host, the window
 * flag on the plugin, the overlay settings under settingsMutex, and the shown title and artists
 * under the client's dataMutex. Tests that expect a command call Authorise first; with no
 * authorisation, or with no client at all, the tick sends nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TickTest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TickCommandsTest : public TickTest {
protected:
    void SetState(bool inGame, bool online, bool freeplay, bool windowOpen, bool showOverlay, bool hideWhenNotPlaying,
                  const char* title, const char* artistsText) {
        host.inGame = inGame;
        host.inOnlineGame = online;
        host.inFreeplay = freeplay;
        plugin->isWindowOpen = windowOpen;
        {
            // The settings lock is released at the end of this block, before dataMutex is taken,
            // so the two locks are never held together here.
            std::scoped_lock lock(settingsMutex);
            overlaySettings.showOverlay = showOverlay;
            overlaySettings.hideWhenNotPlaying = hideWhenNotPlaying;
        }
        std::scoped_lock lock(api->dataMutex);
        api->trackTitle = title;
        api->artists = artistsText;
    }
};

TEST_F(TickCommandsTest, ChoosesTheCommandFromGameStateWindowAndSettings) {
    const char* open = "openmenu Melvory";
    const char* close = "closemenu Melvory";
    // An empty expected text means the tick must send no command at all.
    const char* none = "";
    struct {
        const char* name;
        bool inGame, online, freeplay, windowOpen, show, hide;
        // Title and artists together decide whether anything plays. Only both equal to "Not
        // Playing" counts as nothing playing. A status pair such as "Rate Limited" with "Code:
        // 429" counts as playing, and so does a pair where only one text is "Not Playing".
        const char* title;
        const char* artists;
        const char* expected;
    } cases[] = {
        {"menu, open window closes whatever the settings", false, false, false, true, false, false, "Song", "A", close},
        {"menu, closed window stays closed", false, false, false, false, true, false, "Song", "A", none},
        {"game, open, hide and nothing playing", true, false, false, true, true, true, "Not Playing", "Not Playing",
         close},
        {"game, open, hide but playing", true, false, false, true, true, true, "Song", "A", none},
        {"game, open, show off stays open", true, false, false, true, false, false, "Not Playing", "Not Playing", none},
        {"game, open, show off but hide and nothing", true, false, false, true, false, true, "Not Playing",
         "Not Playing", close},
        {"game, closed, show on and playing", true, false, false, false, true, true, "Song", "A", open},
        {"online game counts as a game", false, true, false, false, true, false, "Song", "A", open},
        {"freeplay counts as a game", false, false, true, false, true, false, "Song", "A", open},
        {"game, closed, nothing playing, hide off", true, false, false, false, true, false, "Not Playing",
         "Not Playing", open},
        {"game, closed, nothing playing, hide on", true, false, false, false, true, true, "Not Playing", "Not Playing",
         none},
        {"game, closed, show off", true, false, false, false, false, false, "Song", "A", none},
        {"status pair counts as playing", true, false, false, false, true, true, "Rate Limited", "Code: 429", open},
        {"status pair is not hidden", true, false, false, true, true, true, "Bad OAuth request", "Code: 401", none},
        {"only one text Not Playing is playing", true, false, false, true, true, true, "Not Playing", "A", none},
    };
    // Authorised once for all rows; each row then changes only the game state, the window, the
    // settings and the texts.
    Authorise();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the recorded commands so that each row sees only the commands from its own two
        // ticks.
        host.ClearRecords();
        SetState(c.inGame, c.online, c.freeplay, c.windowOpen, c.show, c.hide, c.title, c.artists);
        plugin->PollAndUpdateOverlay();
        plugin->PollAndUpdateOverlay();
        // The tick reads the flag only: it asks again each frame until the host acts.
        if (*c.expected != '\0')
            EXPECT_THAT(host.Commands(), ElementsAre(c.expected, c.expected));
        else
            EXPECT_THAT(host.Commands(), IsEmpty());
    }
}

// Without any token the poll stores "Auth Required" at once: the command of
// that same frame already counts it as playing.
TEST_F(TickCommandsTest, APollThatStoresAStatusPairCountsInItsOwnFrame) {
    GiveTokens("", "", 0);
    Authorise();
    SetState(true, false, false, false, true, true, "Not Playing", "Not Playing");
    // At most two frames, each 2 s apart so that a poll falls due. The loop stops as soon as the
    // stored title changes.
    for (int frame = 0; frame < 2 && TitleAndArtists().first == "Not Playing"; ++frame) {
        host.ClearRecords();
        clock.AdvanceSeconds(2);
        plugin->PollAndUpdateOverlay();
    }
    ASSERT_EQ(TitleAndArtists(), std::make_pair(std::string("Auth Required"), std::string("Missing refresh token")));
    // ClearRecords runs inside the loop, so only the last frame's commands remain. The open
    // command therefore came in the same frame that stored the status pair.
    EXPECT_THAT(host.Commands(), ElementsAre("openmenu Melvory"));
}

TEST_F(TickCommandsTest, NotAuthorisedSendsNothing) {
    for (bool windowOpen : {false, true}) {
        // In-game is tied to the window flag: one frame is in the menu with the window closed, the
        // other is in game with the window open. Either would send a command if the client were
        // authorised.
        SetState(windowOpen, false, false, windowOpen, true, false, "Song", "A");
        clock.AdvanceSeconds(2);
        plugin->PollAndUpdateOverlay();
    }
    EXPECT_THAT(host.Commands(), IsEmpty());
    // No HTTP call either: an unauthorised tick neither polls nor refreshes here.
    EXPECT_TRUE(host.HttpCalls().empty());
}

TEST_F(TickCommandsTest, WithoutClientDoesNothing) {
    // Drops the plugin's client, so the tick has nothing to ask.
    plugin->spotify.reset();
    host.inGame = true;
    plugin->PollAndUpdateOverlay();
    EXPECT_THAT(host.Commands(), IsEmpty());
}

// A refresh at start-up that got no answer must not leave the plugin dead for
// the session: while not authorised, the tick asks again every 30 s.
TEST_F(TickCommandsTest, RetriesATransientlyFailedRefreshEveryThirtySeconds) {
    GiveTokens("access-1", "refresh-1", 0);
    api->RefreshAccessToken({});
    // Status 0 with an empty body is a request that got no answer; it leaves
    // refreshFailedTransiently set.
    host.CompleteNext(0, "");
    ASSERT_FALSE(api->IsAuthorised());
    ASSERT_TRUE(Field(&SpotifyAPI::refreshFailedTransiently));

    plugin->PollAndUpdateOverlay();
    // The 30 s count starts at the refresh above, so at 29 s the tick still sends nothing.
    clock.AdvanceSeconds(29);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(TokenRequests(), 1u);
    clock.AdvanceSeconds(1);
    plugin->PollAndUpdateOverlay();
    // A second tick at the same time adds no request, because the refresh sent by the first is
    // still in flight.
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(TokenRequests(), 2u);
    // 503 also counts as transient, so 30 s later the tick sends a third request.
    host.CompleteNext(503, "");
    clock.AdvanceSeconds(30);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(TokenRequests(), 3u);

    // Success: the follow-up poll runs and the mark is gone.
    host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})");
    EXPECT_FALSE(Field(&SpotifyAPI::refreshFailedTransiently));
    // The successful refresh starts one poll of its own.
    EXPECT_EQ(PollRequests(), 1u);
    EXPECT_TRUE(api->IsAuthorised());
}

TEST_F(TickCommandsTest, RefusedRefreshIsNotRetried) {
    GiveTokens("access-1", "refresh-1", 0);
    {
        std::scoped_lock lock(api->dataMutex);
        // Set by hand, so the tick treats the refresh as retryable and sends it once.
        api->refreshFailedTransiently = true;
    }
    plugin->PollAndUpdateOverlay();
    // A 400 with invalid_grant is a refusal. It clears the mark, so even 60 s later there is no
    // second request.
    host.CompleteNext(400, R"({"error":"invalid_grant"})");
    EXPECT_FALSE(Field(&SpotifyAPI::refreshFailedTransiently));
    clock.AdvanceSeconds(60);
    plugin->PollAndUpdateOverlay();
    EXPECT_EQ(TokenRequests(), 1u);
}

}  // namespace
