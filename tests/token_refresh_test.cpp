/*
 * Tests the client's token refresh: the form it posts, how it admits refreshes, what it stores,
 * saves and logs for each kind of answer, and that no log line holds a token value. Plain tests
 * cover RefreshGrantForm, CodeGrantForm, TokenReplyErrorText and HideTokenValues. TokenRefreshTest
 * gives the client tokens with an expiry of zero, records each onTokensChanged call in saves and
 * counts onDone calls in done. Each request stays pending in the fake host until CompleteNext or
 * CompleteAt answers it, so a test chooses when and how each reply arrives. Loops that send
 * several refreshes advance the clock 30 s first, because the client admits at most one refresh
 * every 30 s.
 */
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ClientTest.h"
#include "FailingHost.h"
#include "StartupRefresh.h"
#include "spotify/HideTokenValues.h"
#include "spotify/TokenEndpoint.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One hour in clock ticks. The 30 s bound tested below is 30'000'000'000 ticks, which makes a tick
// one nanosecond.
constexpr std::int64_t kHourTicks = 3600 * ManualClock::kTicksPerSecond;

class TokenRefreshTest : public ClientTest {
protected:
    void SetUp() override {
        GiveTokens("access-1", "refresh-1", 0);
        std::scoped_lock lock(api->dataMutex);
        // The callback takes dataMutex itself, so each save copies the access token, refresh token
        // and expiry as one snapshot.
        api->onTokensChanged = [this] {
            std::scoped_lock lock(api->dataMutex);
            saves.push_back({api->accessToken, api->refreshToken, api->tokenExpiry});
        };
    }

    std::size_t TokenRequests() {
        std::size_t n = 0;
        // Counts only calls to the token endpoint, adding each comparison result as 0 or 1.
        // ClearRecords resets the count.
        for (const auto& call : host.HttpCalls()) n += call.request.url == "https://accounts.spotify.com/api/token";
        return n;
    }

    struct Save {
        std::string access;
        std::string refresh;
        std::int64_t expiry;
    };
    std::vector<Save> saves;
    int done = 0;
    // done staying 0 shows that a failed or dropped refresh never reached the success callback.
    std::function<void()> onDone = [this] { ++done; };
};

TEST(TokenEndpointTest, FormValuesArePercentEncoded) {
    // Unencoded, "&" and "=" in a value would add or change form fields.
    struct {
        const char* name;
        std::string form;
        // In the hostile rows, "&" becomes %26, "=" becomes %3D, a space becomes %20 rather than
        // "+", "+" becomes %2B, "/" becomes %2F and ":" becomes %3A. The unreserved "-._~" pass
        // through unchanged, and an empty secret still sends its field, with nothing after the
        // "=".
        std::string expected;
    } cases[] = {
        {"refresh, plain values", RefreshGrantForm("r-1._~", "id", "secret"),
         "grant_type=refresh_token&refresh_token=r-1._~&client_id=id&client_secret=secret"},
        {"refresh, hostile values", RefreshGrantForm("r&grant_type=x", "i d", "s+=/"),
         "grant_type=refresh_token&refresh_token=r%26grant_type%3Dx&client_id=i%20d&client_secret=s%2B%3D%2F"},
        {"code, empty secret", CodeGrantForm("c=1&x", "http://127.0.0.1:5173/callback", "id", ""),
         "grant_type=authorization_code&code=c%3D1%26x&redirect_uri=http%3A%2F%2F127.0.0.1%3A5173%2Fcallback"
         "&client_id=id&client_secret="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.form, c.expected);
    }
}

TEST(TokenEndpointTest, ParseErrorsLoseTheBytesTheyQuote) {
    try {
        // parse throws on the cut-off string, so dump never runs and reaching FAIL means no
        // exception was thrown.
        nlohmann::json::parse(R"({"access_token":"secret-token-bytes)").dump();
        FAIL();
    } catch (const std::exception& e) {
        // Precondition: the library's message quotes the bytes it read. Without that, the check
        // below would prove nothing.
        ASSERT_THAT(std::string(e.what()), HasSubstr("secret-token"));
        EXPECT_THAT(TokenReplyErrorText(e), Not(HasSubstr("secret")));
        EXPECT_THAT(TokenReplyErrorText(e), HasSubstr("parse error"));
    }
    const std::runtime_error other("type must be number; last read: kept");
    // Errors other than parse errors pass through word for word.
    EXPECT_EQ(TokenReplyErrorText(other), "type must be number; last read: kept");
}

TEST(HideTokenValuesTest, HidesTheValueOfEveryTokenMemberWhateverTheBytes) {
    struct {
        const char* name;
        std::string body;
        // Per the rows: every key ending in "_token", in any letter case, escaped or nested, has
        // its value replaced by the quoted "<hidden>", whether that value is a string, an array,
        // an object, a bare word or a cut-off string. null and booleans stay as they are. A value
        // that ends in _token is not a key, and a body that is not JSON, or that has a key with
        // nothing after it, is left unchanged.
        std::string expected;
    } cases[] = {
        {"refresh token without access token", R"({"refresh_token":"r-secret","token_type":"Bearer"})",
         R"({"refresh_token":"<hidden>","token_type":"Bearer"})"},
        {"every *_token member, spaced", "{ \"access_token\" :\t\"a-secret\", \"id_token\": \"i-secret\" }",
         "{ \"access_token\" :\t\"<hidden>\", \"id_token\": \"<hidden>\" }"},
        {"nested member", R"({"data":{"access_token":"a-secret"},"n":1})", R"({"data":{"access_token":"<hidden>"},"n":1})"},
        {"key spelled with an escape", R"({"refresh\u005ftoken":"r-secret"})", R"({"refresh\u005ftoken":"<hidden>"})"},
        {"key in capitals", R"({"ACCESS_TOKEN":"a-secret"})", R"({"ACCESS_TOKEN":"<hidden>"})"},
        {"escaped quote inside the value", R"({"access_token":"a\"secret","x":2})", R"({"access_token":"<hidden>","x":2})"},
        {"value cut short", R"({"access_token":"a-secr)", R"({"access_token":"<hidden>")"},
        {"value that is not a string", R"({"refresh_token":{"v":["r-secret"]},"access_token":[1,"a-secret"]})",
         R"({"refresh_token":"<hidden>","access_token":"<hidden>"})"},
        {"bare word in broken JSON", R"({"access_token":a-secret,})", R"({"access_token":"<hidden>",})"},
        {"null and booleans say nothing secret", R"({"refresh_token":null,"access_token":true})",
         R"({"refresh_token":null,"access_token":true})"},
        {"token_type and error texts stay", R"({"error":"invalid_grant","error_description":"Invalid refresh token"})",
         R"({"error":"invalid_grant","error_description":"Invalid refresh token"})"},
        {"a value ending in _token is no key", R"({"error":"bad_token","n":1})", R"({"error":"bad_token","n":1})"},
        {"not JSON", "<html>502 Bad Gateway</html>", "<html>502 Bad Gateway</html>"},
        {"key with nothing after it", R"({"access_token")", R"({"access_token")"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HideTokenValues(c.body), c.expected);
    }
}

TEST_F(TokenRefreshTest, NoLineOfEitherGrantCarriesATokenValue) {
    const std::string refreshOnly = R"({"refresh_token":"r-secret","expires_in":3600})";
    const std::string echoed = R"({"error":"invalid_grant","refresh_token":"r-secret"})";
    struct {
        const char* name;
        bool exchange;
        int status;
        std::string body;
        std::string line;
    } cases[] = {
        {"refresh, no access token", false, 200, refreshOnly,
         R"([Melvory/Error]: SpotifyAPI::RefreshAccessToken: No access_token in response: {"refresh_token":"<hidden>","expires_in":3600})"},
        {"refresh, refused", false, 400, echoed,
         R"([Melvory/Error]: SpotifyAPI::RefreshAccessToken: Request failed with status 400: {"error":"invalid_grant","refresh_token":"<hidden>"})"},
        {"exchange, no access token", true, 200, refreshOnly,
         R"([Melvory/Error]: SpotifyAPI::ExchangeCode: No access_token in response: {"refresh_token":"<hidden>","expires_in":3600})"},
        {"exchange, refused", true, 400, echoed,
         R"([Melvory/Error]: SpotifyAPI::ExchangeCode: Request failed with status 400: {"error":"invalid_grant","refresh_token":"<hidden>"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves past the 30 s spacing so that each row's refresh or exchange is admitted.
        clock.AdvanceSeconds(30);
        host.ClearRecords();
        if (c.exchange)
            SpotifyAPITestPeer::Exchange(*api, "code-1");
        else
            api->RefreshAccessToken(onDone);
        host.CompleteNext(c.status, c.body);
        // Exactly one line per answer, and the body in it has passed through HideTokenValues.
        EXPECT_THAT(host.Logs(), ElementsAre(c.line));
    }
}

TEST_F(TokenRefreshTest, ASendThatThrowsLeavesNoRefreshInFlight) {
    {
        // The send throws while failing exists; its scope ends at this block, so the next refresh
        // sends through host again.
        FailingHost failing(host);
        failing.failSends = true;
        EXPECT_THROW(api->RefreshAccessToken(onDone), std::runtime_error);
    }
    EXPECT_FALSE(api->refreshInProgress);
    // After 30 s the spacing no longer applies, so only a refreshInProgress flag left set could
    // refuse the next call.
    clock.AdvanceSeconds(30);
    api->RefreshAccessToken(onDone);
    EXPECT_EQ(TokenRequests(), 1u) << "a later refresh is admitted again";
}

TEST_F(TokenRefreshTest, SendsTheRefreshGrantToTheTokenEndpoint) {
    api->RefreshAccessToken(onDone);
    const auto calls = host.HttpCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request.url, "https://accounts.spotify.com/api/token");
    EXPECT_EQ(calls[0].request.headers,
              (std::map<std::string, std::string>{{"Content-Type", "application/x-www-form-urlencoded"}}));
    EXPECT_EQ(calls[0].request.body,
              "grant_type=refresh_token&refresh_token=refresh-1&client_id=client-id&client_secret=client-secret");
    // The flag stays set until an answer arrives.
    EXPECT_TRUE(api->refreshInProgress);
}

TEST_F(TokenRefreshTest, AdmitsOneAtATimeAndOneEveryThirtySeconds) {
    api->RefreshAccessToken(onDone);  // never refreshed: admitted at once
    EXPECT_EQ(TokenRequests(), 1u);
    clock.AdvanceSeconds(31);
    api->RefreshAccessToken(onDone);  // still in flight
    EXPECT_EQ(TokenRequests(), 1u);
    host.CompleteNext(500, "");
    EXPECT_FALSE(api->refreshInProgress);

    // Thirty seconds run from the admission, whatever became of it.
    api->RefreshAccessToken(onDone);
    EXPECT_EQ(TokenRequests(), 2u);
    host.CompleteNext(500, "");
    // The refresh above was admitted at 31 s. This point is 29'999'999'999 ticks after it, one
    // tick short of 30 s, so the call is refused without a log line. One more tick reaches 30 s
    // and admits the next call.
    clock.Advance(29'999'999'999);
    host.ClearRecords();
    api->RefreshAccessToken(onDone);
    EXPECT_EQ(TokenRequests(), 0u);
    EXPECT_THAT(host.Logs(), IsEmpty());
    clock.Advance(1);
    api->RefreshAccessToken(onDone);
    EXPECT_EQ(TokenRequests(), 1u);
    // No refresh succeeded, so onDone never ran.
    EXPECT_EQ(done, 0);
}

TEST_F(TokenRefreshTest, WithoutRefreshTokenNothingStarts) {
    GiveTokens("access-1", "", 0);
    api->RefreshAccessToken(onDone);
    EXPECT_TRUE(host.HttpCalls().empty());
    // With no refresh token, the call returns before recording an attempt, so it uses up no 30 s
    // slot.
    EXPECT_EQ(Field(&SpotifyAPI::lastRefreshAttempt), 0);
}

TEST_F(TokenRefreshTest, ConcurrentCallersAreAdmittedOnce) {
    std::vector<std::thread> callers;
    // Eight callers race; the admission check lets exactly one request through.
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { api->RefreshAccessToken(onDone); });
    for (auto& t : callers) t.join();
    EXPECT_EQ(TokenRequests(), 1u);
}

TEST_F(TokenRefreshTest, SuccessStoresTokenThenExpiryThenCallsBack) {
    const std::int64_t oldExpiry = Field(&SpotifyAPI::tokenExpiry);
    api->RefreshAccessToken(onDone);
    host.CompleteNext(200, R"({"access_token":"access-2","token_type":"Bearer","expires_in":3600})");
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].access, "access-2");
    EXPECT_EQ(saves[0].refresh, "refresh-1");
    EXPECT_EQ(saves[0].expiry, oldExpiry);  // the file written then holds the old expiry
    EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), clock.SystemNowTicks() + kHourTicks);
    EXPECT_TRUE(Field(&SpotifyAPI::authenticated));
    EXPECT_FALSE(api->refreshInProgress);
    EXPECT_EQ(done, 1);
    // The save runs first with the old expiry, then the expiry is set to now plus expires_in, then
    // authenticated, the flag and onDone follow.
    EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Info]: Successfully refreshed access token."));
}

TEST_F(TokenRefreshTest, NewRefreshTokenIsSavedSecondBeforeTheExpiry) {
    const std::int64_t oldExpiry = Field(&SpotifyAPI::tokenExpiry);
    api->RefreshAccessToken(onDone);
    host.CompleteNext(200, R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
    // A new refresh token makes a second save. Both saves still carry the old expiry.
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[0].access, "access-2");
    EXPECT_EQ(saves[0].refresh, "refresh-1");
    EXPECT_EQ(saves[1].refresh, "refresh-2");
    EXPECT_EQ(saves[1].expiry, oldExpiry);
    EXPECT_EQ(done, 1);
}

TEST_F(TokenRefreshTest, UnchangedTokensAreNotSaved) {
    api->RefreshAccessToken(onDone);
    host.CompleteNext(200, R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":60})");
    EXPECT_TRUE(saves.empty());
    // No save, because both tokens match what is stored; the expiry is still set, to 60 s from
    // now.
    EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), clock.SystemNowTicks() + 60 * ManualClock::kTicksPerSecond);
}

TEST_F(TokenRefreshTest, FailuresClearTheFlagAndKeepWhatWasStored) {
    struct {
        const char* name;
        int status;
        std::string body;
        std::string line;
        const char* accessAfter;
        // Rows run in order. A type error found after access_token is stored leaves that token
        // stored and saved once. The nesting row fails before it stores anything, so it keeps
        // "access-4" from the row before it.
        std::size_t savesAfter;
    } cases[] = {
        {"refused", 400, R"({"error":"invalid_grant"})",
         R"([Melvory/Error]: SpotifyAPI::RefreshAccessToken: Request failed with status 400: {"error":"invalid_grant"})",
         "access-1", 0},
        {"no answer", 0, "", "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Request failed with status 0: ", "access-1",
         0},
        {"array", 200, "[]", "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: No access_token in response: []",
         "access-1", 0},
        {"expires_in as a string", 200, R"({"access_token":"access-2","expires_in":"3600"})",
         "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Failed to parse response: "
         "[json.exception.type_error.302] type must be number, but is string",
         "access-2", 1},
        {"refresh_token null", 200, R"({"access_token":"access-3","refresh_token":null,"expires_in":3600})",
         "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Failed to parse response: "
         "[json.exception.type_error.302] type must be string, but is null",
         "access-3", 1},
        {"missing expires_in", 200, R"({"access_token":"access-4"})",
         "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Failed to parse response: "
         "[json.exception.type_error.302] type must be number, but is null",
         "access-4", 1},
        {"nested past the bound", 200, R"({"access_token":"access-5","x":)" + std::string(100'000, '['),
         "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Failed to parse response: JSON nested deeper than 256 levels",
         "access-4", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.AdvanceSeconds(30);
        host.ClearRecords();
        saves.clear();
        // Taken before the refresh: no failure may move the expiry.
        const std::int64_t expiry = Field(&SpotifyAPI::tokenExpiry);
        {
            std::scoped_lock lock(api->dataMutex);
            // Set before each refresh so that the check below shows the failure cleared it.
            api->authenticated = true;
        }
        api->RefreshAccessToken(onDone);
        host.CompleteNext(c.status, c.body);
        EXPECT_THAT(host.Logs(), ElementsAre(c.line));
        EXPECT_EQ(Field(&SpotifyAPI::accessToken), c.accessAfter);
        EXPECT_EQ(saves.size(), c.savesAfter);
        EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), expiry);
        EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
        EXPECT_FALSE(api->refreshInProgress);
        EXPECT_EQ(done, 0);
    }
}

// A refresh under way (start-up, a transient retry) when the user logs in or
// disconnects: its answer is about tokens the record no longer holds.
TEST_F(TokenRefreshTest, AnAnswerAppliesOnlyToTheTokensItRefreshed) {
    const char* kNewTokens = R"({"access_token":"access-new","refresh_token":"refresh-new","expires_in":3600})";
    struct {
        const char* name;
        bool disconnect;  // else a login's exchange replaces the tokens
        int status;
        const char* body;
    } cases[] = {
        {"refusal after a login", false, 400, R"({"error":"invalid_grant"})"},
        {"no answer after a login", false, 0, ""},
        {"new tokens after a login", false, 200, R"({"access_token":"access-old","refresh_token":"r-old","expires_in":60})"},
        {"new tokens after a disconnect", true, 200, R"({"access_token":"access-old","expires_in":60})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GiveTokens("access-1", "refresh-1", 0);
        clock.AdvanceSeconds(30);
        host.ClearRecords();
        api->RefreshAccessToken(onDone);
        ASSERT_EQ(host.PendingHttpCount(), 1u);
        if (c.disconnect) {
            std::scoped_lock lock(api->dataMutex);
            api->accessToken.clear();
            api->refreshToken.clear();
            api->tokenExpiry = 0;
            api->authenticated = false;
        } else {
            SpotifyAPITestPeer::Exchange(*api, "code-1");
            // Answers the second pending request, the exchange, first; the older refresh is still
            // pending.
            host.CompleteAt(1, 200, kNewTokens);
            std::scoped_lock lock(api->dataMutex);
            api->authenticated = true;  // as the callback set it
        }
        const std::int64_t expiry = Field(&SpotifyAPI::tokenExpiry);
        saves.clear();
        // The stale refresh is now answered. Whatever its status, nothing changes: no save, no
        // mark, no callback, only the flag cleared and one info line.
        host.CompleteNext(c.status, c.body);
        EXPECT_EQ(Field(&SpotifyAPI::accessToken), c.disconnect ? "" : "access-new");
        EXPECT_EQ(Field(&SpotifyAPI::refreshToken), c.disconnect ? "" : "refresh-new");
        EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), expiry);
        EXPECT_EQ(Field(&SpotifyAPI::authenticated), !c.disconnect);
        EXPECT_FALSE(Field(&SpotifyAPI::refreshFailedTransiently));
        EXPECT_FALSE(api->refreshInProgress);
        EXPECT_TRUE(saves.empty());
        EXPECT_EQ(done, 0);
        EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Info]: SpotifyAPI::RefreshAccessToken: The tokens changed while "
                                             "the refresh was under way; its answer is dropped."));
    }
}

TEST_F(TokenRefreshTest, TruncatedReplyDoesNotLogTokenBytes) {
    api->RefreshAccessToken(onDone);
    host.CompleteNext(200, R"({"access_token":"secret-access-toke)");
    ASSERT_EQ(host.Logs().size(), 1u);
    EXPECT_THAT(host.Logs()[0], HasSubstr("Failed to parse response: [json.exception.parse_error"));
    // The parse error is logged without quoting the bytes of the cut-off token.
    EXPECT_THAT(host.Logs()[0], Not(HasSubstr("secret")));
}

TEST_F(TokenRefreshTest, ThrowingCallbacksEndInTheCatch) {
    {
        std::scoped_lock lock(api->dataMutex);
        // The save throws after access_token is stored. The expiry is then not updated, onDone is
        // skipped, and the error is logged under the parse-error prefix.
        api->onTokensChanged = [] { throw std::runtime_error("disk full"); };
    }
    const std::int64_t expiry = Field(&SpotifyAPI::tokenExpiry);
    api->RefreshAccessToken(onDone);
    host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})");
    EXPECT_THAT(host.Logs(),
                ElementsAre("[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Failed to parse response: disk full"));
    EXPECT_EQ(Field(&SpotifyAPI::accessToken), "access-2");
    EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), expiry);
    EXPECT_EQ(done, 0);

    clock.AdvanceSeconds(30);
    host.ClearRecords();
    {
        std::scoped_lock lock(api->dataMutex);
        // Only onDone throws this time. Success has been logged and the expiry set, yet
        // authenticated ends false.
        api->onTokensChanged = nullptr;
    }
    api->RefreshAccessToken([] { throw std::runtime_error("poll failed"); });
    host.CompleteNext(200, R"({"access_token":"access-3","expires_in":3600})");
    EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Info]: Successfully refreshed access token.",
                                         "[Melvory/Error]: SpotifyAPI::RefreshAccessToken: Failed to parse response: poll failed"));
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
    EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), clock.SystemNowTicks() + kHourTicks);
    EXPECT_FALSE(api->refreshInProgress);
}

TEST_F(TokenRefreshTest, ZeroLifetimeTokenIsNotRefreshedAgainWithinThirtySeconds) {
    SpotifyAPITestPeer::Poll(*api, true);
    // The poll starts with the token expired, so its one request is the refresh. A lifetime of 0
    // sets the expiry to now.
    host.CompleteNext(200, R"({"access_token":"access-2","expires_in":0})");
    // The follow-up poll finds the token expired at once; its refresh is refused.
    EXPECT_EQ(TokenRequests(), 1u);
    // One call in all: the follow-up after the refresh sent neither a second refresh nor a poll.
    EXPECT_EQ(host.HttpCalls().size(), 1u);
    EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), clock.SystemNowTicks());
}

TEST_F(TokenRefreshTest, MarksFailuresWithoutAVerdictForALaterTry) {
    struct {
        const char* name;
        int status;
        bool markBefore;
        bool markAfter;
    } cases[] = {
        {"no answer", 0, false, true},     {"rate limited", 429, false, true}, {"server error", 500, false, true},
        {"unavailable", 503, false, true}, {"refused 400", 400, true, false},  {"refused 401", 401, true, false},
        {"refused 403", 403, true, false}, {"other status", 404, true, true},  {"success", 200, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.AdvanceSeconds(30);
        {
            std::scoped_lock lock(api->dataMutex);
            api->refreshFailedTransiently = c.markBefore;
        }
        // An empty callback: this test looks only at the mark.
        api->RefreshAccessToken({});
        host.CompleteNext(c.status, c.status == 200 ? R"({"access_token":"a","expires_in":3600})" : "{}");
        EXPECT_EQ(Field(&SpotifyAPI::refreshFailedTransiently), c.markAfter);
    }
}

TEST_F(TokenRefreshTest, StartUpRefreshesWhenTheExpiryIsUnsetOrNotInTheFuture) {
    struct {
        const char* name;
        bool fromNow;  // else an absolute value
        std::int64_t expiry;
        std::size_t requests;
    } cases[] = {
        {"unset", false, 0, 1},        {"negative", false, -5, 1},
        {"equal to now", true, 0, 1},  {"a tick ahead", true, 1, 0},
        {"an hour ahead", true, kHourTicks, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        {
            std::scoped_lock lock(api->dataMutex);
            api->tokenExpiry = c.expiry + (c.fromNow ? clock.SystemNowTicks() : 0);
        }
        RefreshExpiredTokenAtStart(*api);
        EXPECT_EQ(TokenRequests(), c.requests);
        // A 500 answer ends the refresh in flight, and the 30 s advance then admits the next
        // row's.
        if (c.requests > 0) host.CompleteNext(500, "");
        clock.AdvanceSeconds(30);
    }
}

TEST_F(TokenRefreshTest, ReplyAfterTheClientIsGoneDoesNothing) {
    api->RefreshAccessToken(onDone);
    std::weak_ptr<SpotifyAPI> weak = api;
    api.reset();
    // The client is destroyed while its request is still pending. The pending request therefore
    // holds no owning reference, and its reply must find nothing to update.
    EXPECT_TRUE(weak.expired());
    host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})");
    EXPECT_TRUE(saves.empty());
    EXPECT_EQ(done, 0);
}

}  // namespace
