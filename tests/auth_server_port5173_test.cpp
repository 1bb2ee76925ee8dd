#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientTest.h"
#include "LoopbackBrowser.h"

namespace {

using ::testing::HasSubstr;

constexpr const char* kSuccessPage = "Spotify Authorization Complete! You can close this page.";
constexpr const char* kFailurePage = "Authorization failed.";

class AuthServerTest : public ClientTest {
protected:
    void SetUp() override {
        GiveTokens("", "", 0);
        const std::string url = api->NewAuthorizeUrl();
        state = url.substr(url.find("&state=") + 7);
    }

    [[nodiscard]] bool StartAndWait() {
        SpotifyAPITestPeer::RunAuthServer(*api);
        return WaitUntil([&] { return api->authServer.is_running(); });
    }

    std::size_t LogCount(const std::string& line) {
        const auto logs = host.Logs();
        return static_cast<std::size_t>(std::count(logs.begin(), logs.end(), line));
    }

    std::size_t TokenRequests() {
        std::size_t n = 0;
        for (const auto& call : host.HttpCalls()) n += call.request.url == "https://accounts.spotify.com/api/token";
        return n;
    }

    // Lets the follow-up threads' 100 ms pass and waits for them.
    void FinishFollowUps() {
        clock.AdvanceMs(100);
        JoinPluginThreads();
    }

    std::string state;
};

TEST_F(AuthServerTest, RedirectWithCodeAuthenticatesExchangesThenStopsAndPolls) {
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(LogCount("[Melvory/Info]: Waiting for Spotify..."), 1u);
    auto reply = BrowserGet("/callback?code=the-code&state=" + state);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, kSuccessPage);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html");
    EXPECT_TRUE(Field(&SpotifyAPI::authenticated));
    ASSERT_EQ(TokenRequests(), 1u);
    EXPECT_THAT(host.HttpCalls()[0].request.body, HasSubstr("grant_type=authorization_code&code=the-code&"));

    // The server answers until the follow-up stops it 100 ms later.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_TRUE(LoopbackPortAnswers());
    FinishFollowUps();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_FALSE(api->authServerRunning);
    EXPECT_FALSE(LoopbackPortAnswers());
    // The exchange has not answered yet: the poll finds no token at all.
    EXPECT_EQ(TitleAndArtists(), std::make_pair(std::string("Auth Required"), std::string("Missing refresh token")));
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
}

TEST_F(AuthServerTest, SecondRedirectWithinTheDelayExchangesAgainAndPollsAgain) {
    GiveTokens("access-1", "refresh-1", 3600);
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(BrowserPage("/callback?code=c&state=" + state), kSuccessPage);
    ASSERT_EQ(BrowserPage("/callback?code=c&state=" + state), kSuccessPage);
    EXPECT_EQ(TokenRequests(), 2u);
    ASSERT_TRUE(clock.WaitForSleepers(2));
    FinishFollowUps();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_EQ(host.HttpCalls().size(), 4u);  // two exchanges, two polls
}

// RFC 6749 section 10.12: a redirect that does not carry the state we sent
// may come from any page; it must not log the plugin into another account.
TEST_F(AuthServerTest, RedirectWithoutOurStateCountsAsFailed) {
    ASSERT_TRUE(StartAndWait());
    struct {
        const char* name;
        std::string query;
    } cases[] = {
        {"wrong state", "code=c&state=0123456789abcdef0123456789abcdef"},
        {"wrong state, empty code", "code=&state=0123456789abcdef0123456789abcdef"},
        {"no state", "code=c"},
        {"empty state", "code=c&state="},
        {"user refused", "error=access_denied&state=" + state},
    };
    int followUps = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = BrowserGet("/callback?" + c.query);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, kFailurePage);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html");
        EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
        EXPECT_EQ(TokenRequests(), 0u);
        EXPECT_TRUE(clock.WaitForSleepers(++followUps));
    }
    FinishFollowUps();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_EQ(TitleAndArtists().first, "Auth Required");  // the polls still ran
}

TEST_F(AuthServerTest, NoStateMadeYetMatchesNothing) {
    {
        std::scoped_lock lock(api->dataMutex);
        api->authState.clear();
    }
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(BrowserPage("/callback?code=c&state="), kFailurePage);
    EXPECT_EQ(TokenRequests(), 0u);
}

TEST_F(AuthServerTest, EmptyCodeAuthenticatesWithoutExchange) {
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(BrowserPage("/callback?code=&state=" + state), kSuccessPage);
    EXPECT_TRUE(Field(&SpotifyAPI::authenticated));
    EXPECT_EQ(LogCount("[Melvory/Error]: No authorization code received."), 1u);
    EXPECT_EQ(TokenRequests(), 0u);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    FinishFollowUps();
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
}

TEST_F(AuthServerTest, OtherPathsGetTheServersDefaultAnswer) {
    ASSERT_TRUE(StartAndWait());
    for (const char* path : {"/", "/callbackx", "/callback/more", "/favicon.ico"}) {
        SCOPED_TRACE(path);
        auto reply = BrowserGet(std::string(path) + "?code=c&state=" + state);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
    httplib::Client client("127.0.0.1", 5173);
    auto posted = client.Post("/callback?code=c&state=" + state, "", "text/plain");
    ASSERT_TRUE(posted);
    EXPECT_NE(posted->status, 200);
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
    EXPECT_TRUE(host.HttpCalls().empty());
}

TEST_F(AuthServerTest, StartingTwiceListensOnce) {
    ASSERT_TRUE(StartAndWait());
    SpotifyAPITestPeer::RunAuthServer(*api);
    EXPECT_EQ(LogCount("[Melvory/Info]: Waiting for Spotify..."), 1u);
    api->StopAuthServer();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_FALSE(LoopbackPortAnswers());
}

TEST_F(AuthServerTest, StopWhileStoppedDoesNothing) {
    api->StopAuthServer();
    ASSERT_TRUE(StartAndWait());
    api->StopAuthServer();
    host.ClearRecords();
    api->StopAuthServer();
    EXPECT_TRUE(host.Logs().empty());
}

TEST_F(AuthServerTest, ListensAgainAfterAStop) {
    ASSERT_TRUE(StartAndWait());
    api->StopAuthServer();
    ASSERT_TRUE(StartAndWait());
    EXPECT_TRUE(api->callbackRouteRegistered);
    EXPECT_EQ(BrowserPage("/callback?code=c&state=" + state), kSuccessPage);
    EXPECT_EQ(LogCount("[Melvory/Info]: Waiting for Spotify..."), 2u);
}

TEST_F(AuthServerTest, TwoStopsAtOnceShutDownOnce) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        host.ClearRecords();
        ASSERT_TRUE(StartAndWait());
        std::thread other([&] { api->StopAuthServer(); });
        api->StopAuthServer();
        other.join();
        EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
        EXPECT_FALSE(LoopbackPortAnswers());
    }
}

TEST_F(AuthServerTest, StopBeforeTheListenHasBegunEndsIt) {
    // Without waiting for the listen, a stop could miss it and the join hang.
    for (int round = 0; round < 20; ++round) {
        SpotifyAPITestPeer::RunAuthServer(*api);
        api->StopAuthServer();
        EXPECT_FALSE(api->authServerThread.joinable());
    }
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 20u);
    EXPECT_FALSE(LoopbackPortAnswers());
}

TEST_F(AuthServerTest, TakenPortIsReportedAndTheNextStartListens) {
    {
        PortBlocker blocker;
        ASSERT_TRUE(blocker.Bound());
        SpotifyAPITestPeer::RunAuthServer(*api);
        const std::string line =
            "[Melvory/Error]: Auth Server could not listen on 127.0.0.1:5173; is another program using the port?";
        ASSERT_TRUE(WaitUntil([&] { return LogCount(line) == 1 && !api->authServerRunning; }));
    }
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(BrowserPage("/callback?code=c&state=" + state), kSuccessPage);
}

TEST_F(AuthServerTest, DestroyingTheClientStopsTheServer) {
    ASSERT_TRUE(StartAndWait());
    api.reset();
    EXPECT_FALSE(LoopbackPortAnswers());
}

}  // namespace
