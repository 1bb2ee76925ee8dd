/*
 * Drives a single currently-playing poll of SpotifyAPI through the ClientTest fixture's recording
 * host. Each test starts a poll with SpotifyAPITestPeer::Poll, inspects the request the host
 * recorded, and answers it with CompleteNext or CompleteAt. It then reads the fields the client
 * stored under dataMutex. Seed writes a known "Old" record first, so each case shows which fields
 * a reply overwrote and which it left. Table rows call host.ClearRecords and Seed on every pass,
 * because logs, calls and stored fields otherwise carry over from the previous row.
 */
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ClientTest.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Reads a recorded reply from MELVORY_FIXTURES/service in binary mode. If the file is missing, the
// stream is left failed and an empty string comes back, which ParsesRecordedReplies catches with
// ASSERT_FALSE(body.empty()).
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(MELVORY_FIXTURES) + "/service/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Holds the six stored fields that most rows compare. The timestamp and the explicit and local
// flags are read separately through Field.
struct Record {
    std::string title;
    std::string artists;
    std::string cover;
    std::int32_t progress;
    std::int32_t duration;
    bool playing;
};

class CurrentlyPlayingTest : public ClientTest {
protected:
    // An expiry of 3600 seconds makes the access token usable, so a poll goes straight to the
    // currently-playing request without a refresh first. Tests that need a refresh call GiveTokens
    // again with other values.
    void SetUp() override { GiveTokens("access-1", "refresh-1", 3600); }

    // A record that already holds a track, so that each reply shows what it changes.
    void Seed() {
        // Progress 1, duration 2 and timestamp 3 are distinct on purpose. A row that expects
        // progress 1 and duration 2 after a reply therefore proves that the reply never reached
        // those keys.
        std::scoped_lock lock(api->dataMutex);
        api->trackTitle = "Old";
        api->artists = "Old artist";
        api->albumCoverUrl = "http://old";
        api->progressMs = 1;
        api->durationMs = 2;
        api->timestamp = 3;
        api->isPlaying = true;
        api->isExplicit = true;
        api->isLocal = true;
    }

    Record Current() {
        // Takes the same lock Seed takes, so the six fields are copied together.
        std::scoped_lock lock(api->dataMutex);
        return Record{api->trackTitle, api->artists,   api->albumCoverUrl,
                      api->progressMs, api->durationMs, api->isPlaying};
    }

    void ExpectRecord(const Record& expected) {
        const Record r = Current();
        EXPECT_EQ(r.title, expected.title);
        EXPECT_EQ(r.artists, expected.artists);
        EXPECT_EQ(r.cover, expected.cover);
        EXPECT_EQ(r.progress, expected.progress);
        EXPECT_EQ(r.duration, expected.duration);
        EXPECT_EQ(r.playing, expected.playing);
    }

    // One poll with retry allowed, answered with `status` and `body`.
    void PollAnswered(int status, const std::string& body) {
        // An ASSERT inside a void helper only returns from the helper, not from the calling test.
        // The caller's later checks still run, but the test is already marked failed if the poll
        // sent no request or more than one.
        SpotifyAPITestPeer::Poll(*api, true);
        ASSERT_EQ(host.PendingHttpCount(), 1u);
        host.CompleteNext(status, body);
    }
};

// The currently-playing request is a GET with exactly one header, an empty body and an empty verb
// field, and the bearer value comes from the token given in SetUp.
TEST_F(CurrentlyPlayingTest, SendsOneBearerRequestWithoutBody) {
    SpotifyAPITestPeer::Poll(*api, true);
    const auto calls = host.HttpCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request.url, "https://api.spotify.com/v1/me/player/currently-playing");
    EXPECT_EQ(calls[0].request.headers, (std::map<std::string, std::string>{{"Authorization", "Bearer access-1"}}));
    EXPECT_EQ(calls[0].request.body, "");
    EXPECT_EQ(calls[0].request.verb, "");
}

TEST_F(CurrentlyPlayingTest, WithoutTokensShowsAuthRequiredAndClearsTheFlag) {
    // Empty tokens with zero expiry stop the poll before any request is sent. authenticated is
    // forced true just below, so the test can prove that the poll clears it while writing the
    // "Auth Required" pair, and that it logs nothing.
    GiveTokens("", "", 0);
    {
        std::scoped_lock lock(api->dataMutex);
        api->authenticated = true;
    }
    SpotifyAPITestPeer::Poll(*api, true);
    EXPECT_TRUE(host.HttpCalls().empty());
    EXPECT_EQ(TitleAndArtists(), std::make_pair(std::string("Auth Required"), std::string("Missing refresh token")));
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
    EXPECT_THAT(host.Logs(), IsEmpty());
}

TEST_F(CurrentlyPlayingTest, ExpiredTokenRefreshesThenPollsOnceWithoutRetry) {
    GiveTokens("access-1", "refresh-1", 0);  // expires now: not usable
    // The poll first sends the token refresh, which is the only call until it is answered. The
    // currently-playing request goes out only after the token reply, carrying the new access
    // token.
    SpotifyAPITestPeer::Poll(*api, true);
    EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Info]: SpotifyAPI: Access token expired or missing, refreshing..."));
    ASSERT_EQ(host.HttpCalls().size(), 1u);
    EXPECT_EQ(host.HttpCalls()[0].request.url, "https://accounts.spotify.com/api/token");
    host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})");
    ASSERT_EQ(host.HttpCalls().size(), 2u);
    EXPECT_EQ(host.HttpCalls()[1].request.headers.at("Authorization"), "Bearer access-2");
    // The follow-up has no retry: a 401 now ends the chain.
    host.CompleteNext(401, "");
    // This 401 answers the follow-up request, which was sent without retry. So it sets the status
    // pair and stops at two calls instead of refreshing again.
    EXPECT_EQ(TitleAndArtists(), std::make_pair(std::string("Bad OAuth request"), std::string("Code: 401")));
    EXPECT_EQ(host.HttpCalls().size(), 2u);
}

// Every row answers with the same rate-limit fixture body, yet no row logs anything, so these
// statuses never parse the body. 204 writes "Not Playing" with progress and duration zeroed and
// playing false. 401 and 403 without a usable retry, and 429, write only the title and artists
// pair and empty the cover, leaving Seed's progress 1, duration 2 and playing true.
TEST_F(CurrentlyPlayingTest, StatusesOutsideTheParseSetStatusPairs) {
    struct {
        const char* name;
        int status;
        bool allowRetry;
        bool refreshToken;
        Record expected;
    } cases[] = {
        {"204 nothing playing", 204, true, true, {"Not Playing", "Not Playing", "", 0, 0, false}},
        {"401 without retry", 401, false, true, {"Bad OAuth request", "Code: 401", "", 1, 2, true}},
        {"403 without retry", 403, false, true, {"Bad OAuth request", "Code: 403", "", 1, 2, true}},
        {"403 with retry but no refresh token", 403, true, false, {"Bad OAuth request", "Code: 403", "", 1, 2, true}},
        {"429 rate limited", 429, true, true, {"Rate Limited", "Code: 429", "", 1, 2, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        Seed();
        {
            std::scoped_lock lock(api->dataMutex);
            // With no refresh token, a 403 cannot be refreshed even though retry is allowed, so it
            // takes the same status-pair path as a 403 without retry.
            api->refreshToken = c.refreshToken ? "refresh-1" : "";
        }
        SpotifyAPITestPeer::Poll(*api, c.allowRetry);
        host.CompleteNext(c.status, Fixture("pyspot-rate_limit.json"));
        const Record r = Current();
        EXPECT_EQ(r.title, c.expected.title);
        EXPECT_EQ(r.artists, c.expected.artists);
        EXPECT_EQ(r.cover, c.expected.cover);
        EXPECT_EQ(r.progress, c.expected.progress);
        EXPECT_EQ(r.duration, c.expected.duration);
        EXPECT_EQ(r.playing, c.expected.playing);
        // An empty log also rules out the refresh warning that
        // UnauthorisedReplyRefreshesAndRetriesOnce expects.
        EXPECT_THAT(host.Logs(), IsEmpty());
        EXPECT_EQ(host.HttpCalls().size(), 1u);  // nothing retried
    }
}

// Each failing row expects the keys read before the bad one to stay written. For "artists as an
// object", the title Song, progress 1 and duration 200000 are stored, then the artists key throws.
// The rows show the artists and cover are emptied even when a reply fails before any key, such as
// "not json". Images skip entries without a url, so "x" and the width-only object are passed over
// and the third image is used. A progress of 1500.9 is stored as 1500 and a duration of true as 1.
// At 502, a null item still stores progress 77 and is_playing false before failing.
TEST_F(CurrentlyPlayingTest, ParsesRepliesInOrderKeepingWhatWasStoredBeforeAFailure) {
    const std::string item = R"("explicit":false,"is_local":false,"duration_ms":200000,"name":"Song")";
    struct {
        const char* name;
        int status;
        std::string body;
        Record expected;
        bool fails;
    } cases[] = {
        {"one artist and a cover", 200,
         R"({"is_playing":true,"progress_ms":1500,"timestamp":7,"item":{)" + item +
             R"(,"artists":[{"name":"A"}],"album":{"images":[{"url":"http://img/1"},{"url":"http://img/2"}]}}})",
         {"Song", "A", "http://img/1", 1500, 200000, true}, false},
        {"three artists", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item +
             R"(,"artists":[{"name":"A"},{"name":"B"},{"name":"C"}]}})",
         {"Song", "A, B, C", "", 1, 200000, true}, false},
        {"empty artists", 200, R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item + R"(,"artists":[]}})",
         {"Song", "", "", 1, 200000, true}, false},
        {"no artists key", 200, R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item + "}}",
         {"Song", "", "", 1, 200000, true}, false},
        {"paused track is stored like a playing one", 200,
         R"({"is_playing":false,"progress_ms":9,"timestamp":7,"item":{)" + item +
             R"(,"artists":[{"name":"A"}],"album":{"images":[{"url":"http://img/1"}]}}})",
         {"Song", "A", "http://img/1", 9, 200000, false}, false},
        {"artists as an object", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item + R"(,"artists":{"a":{"name":"A"}}}})",
         {"Song", "", "", 1, 200000, true}, true},
        {"artists as a string", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item + R"(,"artists":"A"}})",
         {"Song", "", "", 1, 200000, true}, true},
        {"artist without a name", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item + R"(,"artists":[{"id":1}]}})",
         {"Song", "", "", 1, 200000, true}, true},
        {"first image without url", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item +
             R"(,"album":{"images":[{"width":64},"x",{"url":"http://img/2"}]}}})",
         {"Song", "", "http://img/2", 1, 200000, true}, false},
        {"images not an array", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item + R"(,"album":{"images":{}}}})",
         {"Song", "", "", 1, 200000, true}, false},
        {"first url null", 200,
         R"({"is_playing":true,"progress_ms":1,"timestamp":7,"item":{)" + item +
             R"(,"artists":[{"name":"A"}],"album":{"images":[{"url":null},{"url":"http://img/2"}]}}})",
         {"Song", "A", "", 1, 200000, true}, true},
        {"numbers: fraction dropped, boolean as number", 200,
         R"({"is_playing":true,"progress_ms":1500.9,"timestamp":1702851692462,"item":{"explicit":false,"is_local":false,"duration_ms":true,"name":"Song"}})",
         {"Song", "", "", 1500, 1, true}, false},
        {"wrong kind fails at once", 200, R"({"is_playing":"yes","progress_ms":5,"item":{}})", {"Old", "Old artist", "", 1, 2, true},
         true},
        {"not json", 200, "nope", {"Old", "Old artist", "", 1, 2, true}, true},
        {"empty body", 200, "", {"Old", "Old artist", "", 1, 2, true}, true},
        {"array document", 200, "[]", {"Old", "Old artist", "", 1, 2, true}, true},
        {"server error object", 500, R"({"error":{"status":500,"message":"boom"}})",
         {"Old", "Old artist", "", 1, 2, true}, true},
        {"no answer at all", 0, "", {"Old", "Old artist", "", 1, 2, true}, true},
        {"null item outside status 200 is parsed", 502,
         R"({"is_playing":false,"progress_ms":77,"timestamp":7,"item":null})", {"Old", "Old artist", "", 77, 2, false},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        Seed();
        PollAnswered(c.status, c.body);
        const Record r = Current();
        EXPECT_EQ(r.title, c.expected.title);
        EXPECT_EQ(r.artists, c.expected.artists);
        EXPECT_EQ(r.cover, c.expected.cover);
        EXPECT_EQ(r.progress, c.expected.progress);
        EXPECT_EQ(r.duration, c.expected.duration);
        EXPECT_EQ(r.playing, c.expected.playing);
        const auto logs = host.Logs();
        if (c.fails) {
            ASSERT_EQ(logs.size(), 2u);
            // The info line carries the reply's status as given, so the "no answer at all" row
            // logs "Code: 0".
            EXPECT_EQ(logs[0], "[Melvory/Info]: Code: " + std::to_string(c.status));
            EXPECT_EQ(logs[1].rfind("[Melvory/Error]: ", 0), 0u);
        } else {
            EXPECT_THAT(logs, IsEmpty());
        }
    }
    // Seed resets the timestamp to 3 on every row, so this 7 comes from the last row. It shows
    // that the 502 reply stored its timestamp before failing on the null item.
    EXPECT_EQ(Field(&SpotifyAPI::timestamp), 7);
}

TEST_F(CurrentlyPlayingTest, KeepsTheLowBitsOfTheTimestamp) {
    // 1702851692462 does not fit in int32_t, and the stored value equals the static_cast, which
    // keeps the low 32 bits. The 200 reply with a null item counts as nothing playing, which keeps
    // the timestamp. The value checked below is therefore written by the 500 reply, which reads
    // the timestamp before failing.
    PollAnswered(200, R"({"is_playing":true,"progress_ms":1,"timestamp":1702851692462,"item":null})");
    SpotifyAPITestPeer::Poll(*api, true);
    host.CompleteNext(500, R"({"is_playing":true,"progress_ms":1,"timestamp":1702851692462,"item":null})");
    EXPECT_EQ(Field(&SpotifyAPI::timestamp), static_cast<std::int32_t>(1702851692462LL));
}

TEST_F(CurrentlyPlayingTest, LogsTheExceptionTextExactlyBracesIncluded) {
    // The stray closing brace makes the parse throw. The expected text comes from nlohmann itself,
    // and the ASSERT makes sure it contains a brace, so the log check proves the message is passed
    // on unaltered.
    const std::string body = R"({"is_playing":true}})";
    std::string expected;
    try {
        nlohmann::json::parse(body).dump();
    } catch (const std::exception& e) {
        expected = e.what();
    }
    ASSERT_NE(expected.find('}'), std::string::npos);
    PollAnswered(200, body);
    EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Info]: Code: 200", "[Melvory/Error]: " + expected));
}

// Ads and podcast episodes come as 200 with "item" null: the card must not
// keep the previous song.
TEST_F(CurrentlyPlayingTest, ItemNullOrAbsentIsNothingPlaying) {
    struct {
        const char* name;
        const char* body;
    } cases[] = {
        {"item null", R"({"is_playing":true,"progress_ms":5000,"timestamp":7,"currently_playing_type":"ad","item":null})"},
        {"item absent", R"({"is_playing":true,"progress_ms":5000,"timestamp":7,"currently_playing_type":"unknown"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        Seed();
        // Both forms give the zeroed "Not Playing" record with no logs, even though is_playing is
        // true and progress is 5000 in the body.
        PollAnswered(200, c.body);
        const Record r = Current();
        EXPECT_EQ(r.title, "Not Playing");
        EXPECT_EQ(r.artists, "Not Playing");
        EXPECT_EQ(r.cover, "");
        EXPECT_EQ(r.progress, 0);
        EXPECT_EQ(r.duration, 0);
        EXPECT_FALSE(r.playing);
        EXPECT_THAT(host.Logs(), IsEmpty());
    }
}

// In the passing rows, the duration is checked against the fixture's own item.duration_ms rather
// than a written number. In the failing rows, progress and playing are stored before the stop,
// while the title and Seed's duration 2 stay. isLocal stays Seed's true in both failing rows,
// because neither reply gives a usable is_local.
TEST_F(CurrentlyPlayingTest, ParsesRecordedReplies) {
    struct {
        const char* name;
        const char* file;
        Record expected;
        bool local;
        bool fails;
    } cases[] = {
        {"track", "pyspot-current_playing_track.json",
         {"Witte Was", "Goldband", "https://i.scdn.co/image/ab67616d0000b2731de89c5340be36804e01fdf2", 134749, 0, true},
         false, false},
        {"playback with device", "pyspot-playback_2.json",
         {"The Spirit Of Radio", "Rush", "https://i.scdn.co/image/ab67616d0000b27306c0d7ebcabad0c39b566983", 249367, 0,
          true},
         false, false},
        {"local file has no cover", "pyspot-playback_4.json",
         {"Coachella 2023", "Four Tet x Fred again.. x Skrillex", "", 22215, 0, true}, true, false},
        // Older recordings lack "is_local": the parse stops there.
        {"paused track without is_local", "swaj-GetUsersCurrentlyPlayingTrackRequest.json",
         {"Old", "Old artist", "", 78810, 2, false}, true, true},
        {"episode", "pyspot-playback_episode_1.json", {"Old", "Old artist", "", 5410, 2, true}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        Seed();
        const std::string body = Fixture(c.file);
        ASSERT_FALSE(body.empty());
        PollAnswered(200, body);
        const Record r = Current();
        EXPECT_EQ(r.title, c.expected.title);
        EXPECT_EQ(r.artists, c.expected.artists);
        EXPECT_EQ(r.cover, c.expected.cover);
        EXPECT_EQ(r.progress, c.expected.progress);
        EXPECT_EQ(r.playing, c.expected.playing);
        EXPECT_EQ(Field(&SpotifyAPI::isLocal), c.local);
        if (!c.fails) {
            EXPECT_EQ(r.duration, nlohmann::json::parse(body)["item"]["duration_ms"].get<std::int32_t>());
            EXPECT_THAT(host.Logs(), IsEmpty());
        } else {
            // Failing rows count the two log lines without checking their text.
            EXPECT_EQ(host.Logs().size(), 2u);
        }
    }
}

// A hostile reply nested far past any real one used to overflow the stack of
// the HTTP thread; it is now refused before it is built, on the failure path.
TEST_F(CurrentlyPlayingTest, DeeplyNestedRepliesTakeTheFailurePath) {
    const std::string item = R"("explicit":false,"is_local":false,"duration_ms":200000,"name":"Song")";
    // nested(d) is d opening brackets followed by d closing ones, for example nested(2) is "[[]]".
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct {
        const char* name;
        std::string body;
        Record expected;
        bool fails;
    } cases[] = {
        {"item an array 100 000 deep",
         R"({"is_playing":false,"progress_ms":5,"timestamp":7,"item":)" + nested(100000) + "}",
         {"Old", "Old artist", "", 1, 2, true}, true},
        {"album 100 000 deep", R"({"is_playing":false,"progress_ms":5,"timestamp":7,"item":{)" + item +
             R"(,"album":)" + nested(100000) + "}}",
         {"Old", "Old artist", "", 1, 2, true}, true},
        {"an ignored key 250 deep is read", R"({"is_playing":false,"progress_ms":5,"timestamp":7,"item":{)" + item +
             R"(,"extra":)" + nested(250) + "}}",
         {"Song", "", "", 5, 200000, false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        Seed();
        PollAnswered(200, c.body);
        // The refused rows keep even progress 1 rather than the body's 5, so the depth check
        // rejects the whole document before any key is stored. In the 250-deep row, the root and
        // item objects add two levels, which stays under the 256 limit, so the reply parses
        // normally and the unknown key is ignored.
        ExpectRecord(c.expected);
        if (c.fails)
            EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Info]: Code: 200",
                                                 "[Melvory/Error]: JSON nested deeper than 256 levels"));
        else
            EXPECT_THAT(host.Logs(), IsEmpty());
    }
}

// The first 401 or 403 logs the warning, leaves the "Old" record, and sends a token refresh as
// call two. After the token reply, the retry is call three, and it carries no retry of its own. So
// the same status again sets "Bad OAuth request" and stops at three calls.
TEST_F(CurrentlyPlayingTest, UnauthorisedReplyRefreshesAndRetriesOnce) {
    struct {
        const char* name;
        int status;
        const char* warning;
        const char* code;
    } cases[] = {
        {"401", 401, "[Melvory/Warning]: SpotifyAPI: Received 401, refreshing token and retrying once...", "Code: 401"},
        {"403", 403, "[Melvory/Warning]: SpotifyAPI: Received 403, refreshing token and retrying once...", "Code: 403"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        // Each row's refresh resets the 30-second window checked by the next test, so the next row
        // would otherwise only warn.
        clock.AdvanceSeconds(30);  // past the previous row's refresh
        Seed();
        PollAnswered(c.status, "");
        EXPECT_THAT(host.Logs(), ElementsAre(c.warning));
        EXPECT_EQ(TitleAndArtists().first, "Old");
        ASSERT_EQ(host.HttpCalls().size(), 2u);
        host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})");
        ASSERT_EQ(host.HttpCalls().size(), 3u);  // the retry
        host.CompleteNext(c.status, "");
        EXPECT_EQ(TitleAndArtists(), std::make_pair(std::string("Bad OAuth request"), std::string(c.code)));
        EXPECT_EQ(host.HttpCalls().size(), 3u);
    }
}

TEST_F(CurrentlyPlayingTest, UnauthorisedReplyWithinThirtySecondsOfARefreshOnlyWarns) {
    // The refresh is started directly and answered. Advancing 29 seconds keeps the poll inside 30
    // seconds of it.
    api->RefreshAccessToken({});
    host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})");
    clock.AdvanceSeconds(29);
    host.ClearRecords();
    Seed();
    PollAnswered(401, "");
    EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Warning]: SpotifyAPI: Received 401, refreshing token and retrying once..."));
    // Inside the window, the 401 still logs the retry warning but sends no refresh. The stored
    // record is left whole, cover included, unlike the status-pair paths, which empty the cover.
    EXPECT_EQ(host.HttpCalls().size(), 1u);
    EXPECT_EQ(Current().title, "Old");
    EXPECT_EQ(Current().cover, "http://old");
}

TEST_F(CurrentlyPlayingTest, OverlappingRepliesApplyInArrivalOrder) {
    SpotifyAPITestPeer::Poll(*api, true);
    SpotifyAPITestPeer::Poll(*api, true);
    ASSERT_EQ(host.PendingHttpCount(), 2u);
    const std::string older =
        R"({"is_playing":true,"progress_ms":1000,"timestamp":1,"item":{"explicit":false,"is_local":false,"duration_ms":5,"name":"Older"}})";
    const std::string newer =
        R"({"is_playing":true,"progress_ms":2000,"timestamp":2,"item":{"explicit":false,"is_local":false,"duration_ms":5,"name":"Newer"}})";
    // CompleteAt answers the pending request at that index, so index 1 is the second poll,
    // answered before the first.
    host.CompleteAt(1, 200, newer);
    EXPECT_EQ(Current().title, "Newer");
    // The older reply arrives last and wins: nothing orders replies.
    host.CompleteAt(0, 200, older);
    EXPECT_EQ(Current().title, "Older");
    EXPECT_EQ(Current().progress, 1000);
}

TEST_F(CurrentlyPlayingTest, ReplyAfterTheClientIsGoneDoesNothing) {
    SpotifyAPITestPeer::Poll(*api, true);
    // The client is destroyed while its request is still pending. Completing that request
    // afterwards must produce no log.
    api.reset();
    host.CompleteNext(200, Fixture("pyspot-current_playing_track.json"));
    EXPECT_THAT(host.Logs(), IsEmpty());
}

TEST_F(CurrentlyPlayingTest, AuthorizationIsAlwaysBearerWhateverTheStoredType) {
    // Whatever type string is stored, the header is built with the fixed word "Bearer".
    for (const char* type : {"", "bearer", "MAC"}) {
        SCOPED_TRACE(type);
        host.ClearRecords();
        {
            std::scoped_lock lock(api->dataMutex);
            api->tokenType = type;
        }
        SpotifyAPITestPeer::Poll(*api, true);
        ASSERT_EQ(host.HttpCalls().size(), 1u);
        EXPECT_EQ(host.HttpCalls()[0].request.headers.at("Authorization"), "Bearer access-1");
        // Drops the unanswered poll so that the next row starts with none pending.
        host.DropPending();
    }
}

TEST_F(CurrentlyPlayingTest, StoresTheItemFlagsAsGiven) {
    struct {
        const char* name;
        bool isExplicit;
        bool local;
    } cases[] = {{"explicit", true, false}, {"clean", false, false}, {"local explicit", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seed();
        {
            std::scoped_lock lock(api->dataMutex);
            // The flags are first set to the opposite of the row's values, so the check proves the
            // reply's values were written.
            api->isExplicit = !c.isExplicit;
            api->isLocal = !c.local;
        }
        const nlohmann::json reply = {
            {"is_playing", true},
            {"progress_ms", 1},
            {"timestamp", 7},
            {"item", {{"explicit", c.isExplicit}, {"is_local", c.local}, {"duration_ms", 5}, {"name", "Song"}}}};
        PollAnswered(200, reply.dump());
        EXPECT_EQ(Field(&SpotifyAPI::isExplicit), c.isExplicit);
        EXPECT_EQ(Field(&SpotifyAPI::isLocal), c.local);
        EXPECT_EQ(Current().title, "Song");
    }
}

// Nothing playing says nothing about the last item or the reply's time.
TEST_F(CurrentlyPlayingTest, NothingPlayingKeepsTheTimestampAndTheItemFlags) {
    struct {
        const char* name;
        int status;
        const char* body;
    } cases[] = {
        {"204", 204, ""},
        {"item null", 200, R"({"is_playing":true,"progress_ms":5,"timestamp":7,"item":null})"},
        {"item absent", 200, R"({"is_playing":true,"progress_ms":5,"timestamp":7})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Seed leaves timestamp 3 and both flags true. None of the three nothing-playing forms
        // changes them, although two of the bodies carry timestamp 7. Logs are not checked here,
        // so rows do not clear the records.
        Seed();
        PollAnswered(c.status, c.body);
        EXPECT_EQ(Current().title, "Not Playing");
        EXPECT_EQ(Field(&SpotifyAPI::timestamp), 3);
        EXPECT_TRUE(Field(&SpotifyAPI::isExplicit));
        EXPECT_TRUE(Field(&SpotifyAPI::isLocal));
    }
}

}  // namespace
