/*
 * Checks a fresh SpotifyAPI's defaults and how IsAuthorised combines the authenticated flag with
 * the access token and its expiry, using a ManualClock's tick count as the present.
 */
#include <gtest/gtest.h>

#include "ManualClock.h"
#include "spotify/SpotifyAPI.h"

namespace {

TEST(ClientRecordTest, StartsUnauthorisedWithNothingPlaying) {
    SpotifyAPI client;
    EXPECT_FALSE(client.IsAuthorised());
    EXPECT_EQ(client.trackTitle, "Not Playing");
    EXPECT_EQ(client.artists, "Not Playing");
    EXPECT_TRUE(client.albumCoverUrl.empty());
    EXPECT_EQ(client.redirectUri, "http://127.0.0.1:5173/callback");
}

TEST(ClientRecordTest, IsAuthorisedByTheFlagOrAnUnexpiredToken) {
    ManualClock clock;
    // The flag alone authorises, even with an empty or expired token; without it a non-empty token
    // needs an expiry strictly after now, so an expiry of now, 0 or -5 all fail.
    const std::int64_t now = clock.SystemNowTicks();
    struct {
        const char* name;
        bool authenticated;
        std::string token;
        std::int64_t expiry;
        bool expected;
    } cases[] = {
        {"flag with an empty token", true, "", 0, true},
        {"flag with an expired token", true, "t", now - 1, true},
        {"token expiring later", false, "t", now + 1, true},
        {"token expiring now", false, "t", now, false},
        {"token expired", false, "t", now - 1, false},
        {"token without expiry", false, "t", 0, false},
        {"token with negative expiry", false, "t", -5, false},
        {"empty token with future expiry", false, "", now + 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client per case, so no field set by an earlier case carries over.
        SpotifyAPI client;
        client.authenticated = c.authenticated;
        client.accessToken = c.token;
        client.tokenExpiry = c.expiry;
        EXPECT_EQ(client.IsAuthorised(), c.expected);
    }
}

}  // namespace
