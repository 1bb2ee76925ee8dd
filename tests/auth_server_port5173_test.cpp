#include <algorithm>
#include <chrono>
#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientTest.h"
#include "ClientThread.h"
#include "LoopbackBrowser.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// These are exact page bodies. A failure page that gives a reason appends a space and the reason
// to kFailurePage.
constexpr const char* kSuccessPage = "Spotify Authorization Complete! You can close this page.";
constexpr const char* kFailurePage = "Authorization failed.";
// A complete token reply. A reply that lacks the refresh token counts as unreadable, as a case
// below shows.
constexpr const char* kTokens = R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})";
constexpr const char* kTokenUrl = "https://accounts.spotify.com/api/token";

// Takes everything after "&state=", which is 7 characters long, so the state must be the last
// parameter of the URL. For example, "...&state=abc" gives "abc".
std::string StateOf(const std::string& authorizeUrl) { return authorizeUrl.substr(authorizeUrl.find("&state=") + 7); }

class AuthServerTest : public ClientTest {
protected:
    // Each test starts with no tokens and one state made, so the server has a state it will
    // accept.
    void SetUp() override {
        GiveTokens("", "", 0);
        state = StateOf(api->NewAuthorizeUrl());
    }

    // A failed listen shows the plugin's log: another program may hold the
    // port (a second suite on the same machine).
    [[nodiscard]] ::testing::AssertionResult StartAndWait() {
        // RunAuthServer returns before the listen has begun, so is_running is polled until it
        // turns true.
        SpotifyAPITestPeer::RunAuthServer(*api);
        if (WaitUntil([&] { return api->authServer.is_running(); })) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "the server is not listening; the plugin logged:";
        for (const auto& line : host.Logs()) failure << "\n  " << line;
        return failure;
    }

    // Counts whole-line matches, so a test can require a line to appear exactly once.
    std::size_t LogCount(const std::string& line) {
        const auto logs = host.Logs();
        return static_cast<std::size_t>(std::count(logs.begin(), logs.end(), line));
    }

    // Counts recorded calls to the URL, whether pending or completed.
    std::size_t RequestsTo(const std::string& url) {
        std::size_t n = 0;
        for (const auto& call : host.HttpCalls()) n += call.request.url == url;
        return n;
    }
    std::size_t TokenRequests() { return RequestsTo(kTokenUrl); }

    // The browser's request, answered once the callback has its result.
    static std::future<httplib::Result> BrowserLater(const std::string& path) {
        return std::async(std::launch::async, [path] { return BrowserGet(path); });
    }

    // Answers the exchange that the callback sent, once it has been sent.
    void AnswerExchange(int status, const std::string& body) {
        ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() > 0; }));
        host.CompleteNext(status, body);
    }

    // A redirect with a code whose exchange the service answers so.
    httplib::Result Login(const std::string& withState, int status = 200, const std::string& body = kTokens) {
        host.DropPending();  // an earlier login's poll: only the exchange is answered here
        auto page = BrowserLater("/callback?code=the-code&state=" + withState);
        AnswerExchange(status, body);
        return page.get();
    }

    // Lets the follow-up threads' 100 ms pass and waits for them.
    void FinishFollowUps() {
        clock.AdvanceMs(100);
        JoinPluginThreads();
    }

    // How long a stop takes with whatever the test has connected.
    std::chrono::milliseconds TimedStop() {
        const auto start = std::chrono::steady_clock::now();
        api->StopAuthServer();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    std::string state;
};

TEST_F(AuthServerTest, RedirectWithCodeAnswersAfterTheExchangeThenStopsAndPolls) {
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(LogCount("[Melvory/Info]: Waiting for Spotify..."), 1u);
    auto page = BrowserLater("/callback?code=the-code&state=" + state);
    // The exchange is sent before any page goes out, and the API already counts as authenticated
    // while it is in flight.
    ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
    EXPECT_THAT(host.HttpCalls()[0].request.body, HasSubstr("grant_type=authorization_code&code=the-code&"));
    EXPECT_TRUE(Field(&SpotifyAPI::authenticated));
    // No page before the exchange has a result.
    EXPECT_EQ(page.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    host.CompleteNext(200, kTokens);
    auto reply = page.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, kSuccessPage);
    // The page is HTML and closes its connection.
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(reply->get_header_value("Connection"), "close");

    // The server answers until the follow-up stops it 100 ms later; its poll
    // finds the exchange's token.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    // The server keeps answering while the follow-up sleeps, and stops only once FinishFollowUps
    // releases it.
    EXPECT_TRUE(LoopbackPortAnswers());
    FinishFollowUps();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_FALSE(api->authServerRunning);
    EXPECT_FALSE(LoopbackPortAnswers());
    // The follow-up's poll is the one request after the exchange, and it carries the exchange's
    // access token.
    ASSERT_EQ(RequestsTo("https://api.spotify.com/v1/me/player/currently-playing"), 1u);
    EXPECT_EQ(host.HttpCalls().back().request.headers.at("Authorization"), "Bearer access-1");
    EXPECT_TRUE(Field(&SpotifyAPI::authenticated));
}

// A late exchange reply must not cost the login: the follow-up's poll and the
// tick's polls wait for it instead of declaring the user unauthorised. Yet the
// page's advice holds at once: the settings tab offers "Authenticate" again.
TEST_F(AuthServerTest, AnExchangeWithoutAnswerIn10SecondsFailsThePageButNotTheLogin) {
    ASSERT_TRUE(StartAndWait());
    auto page = BrowserLater("/callback?code=the-code&state=" + state);
    // Sent means the page's 10 s run from before the send, however slow the worker.
    ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
    EXPECT_TRUE(api->IsAuthorised());
    // 9990 ms on the clock is not enough for the page's timeout. The next 10 ms completes the 10
    // s, and the browser gets the timeout page.
    clock.AdvanceMs(9990);
    EXPECT_EQ(page.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    clock.AdvanceMs(10);
    auto reply = page.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, std::string(kFailurePage) +
                               " The service did not answer within 10 seconds; press Authenticate to try again.");
    // The page's advice holds right away: the API counts as unauthorised while the exchange is
    // still pending.
    EXPECT_FALSE(api->IsAuthorised());

    ASSERT_TRUE(clock.WaitForSleepers(1));
    FinishFollowUps();
    EXPECT_FALSE(api->authServerRunning);
    SpotifyAPITestPeer::Poll(*api, true);
    // The poll does not send a request while the exchange is pending, so the only pending call is
    // still the exchange.
    EXPECT_EQ(TitleAndArtists().first, "Not Playing");  // still waiting for the exchange
    EXPECT_EQ(host.PendingHttpCount(), 1u);             // only the exchange

    host.CompleteNext(200, kTokens);
    // The late answer still logs the user in, and the next poll requests the current track.
    EXPECT_TRUE(api->IsAuthorised());
    SpotifyAPITestPeer::Poll(*api, true);
    EXPECT_EQ(RequestsTo("https://api.spotify.com/v1/me/player/currently-playing"), 1u);
}

// A press on "Authenticate" between a callback and the stop it scheduled: the
// stop belongs to the callback's listening period and leaves the new one be.
TEST_F(AuthServerTest, APressBeforeTheScheduledStopKeepsTheServerForItsBrowser) {
    ASSERT_TRUE(StartAndWait());
    // The failed exchange schedules a follow-up, and the test presses "Authenticate" while it
    // sleeps. The new state and the second RunAuthServer open a new listening period, so the
    // follow-up's stop is skipped: no shutdown is logged and the server keeps running.
    EXPECT_THAT(Login(state, 400, R"({"error":"invalid_grant"})")->body, StartsWith(kFailurePage));
    EXPECT_FALSE(api->IsAuthorised());  // the tab offers "Authenticate" now
    ASSERT_TRUE(clock.WaitForSleepers(1));
    const std::string pressed = StateOf(api->NewAuthorizeUrl());
    SpotifyAPITestPeer::RunAuthServer(*api);
    FinishFollowUps();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 0u);
    EXPECT_TRUE(api->authServerRunning);
    EXPECT_EQ(Login(pressed)->body, kSuccessPage);
    // The new login's own stop still comes.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    FinishFollowUps();
    EXPECT_FALSE(api->authServerRunning);
    EXPECT_FALSE(LoopbackPortAnswers());
}

// "Disconnect Spotify" while the browser waits: the exchange's answer, when
// it comes, is dropped whatever it says.
TEST_F(AuthServerTest, AnExchangeOfALoginThatWasEndedIsDropped) {
    struct {
        const char* name;
        int status;
        const char* body;
    } cases[] = {
        {"tokens", 200, kTokens},
        {"refusal", 400, R"({"error":"invalid_grant"})"},
    };
    // Each round clears the records so that the log counts below cover that round alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        state = StateOf(api->NewAuthorizeUrl());
        ASSERT_TRUE(StartAndWait());
        auto page = BrowserLater("/callback?code=the-code&state=" + state);
        ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
        // The stop and the cleared flag come before the exchange is answered, which is the order
        // "Disconnect Spotify" gives.
        api->StopAuthServer();
        {
            std::scoped_lock lock(api->dataMutex);
            api->authenticated = false;  // as "Disconnect Spotify" goes on
        }
        EXPECT_THAT(page.get()->body, Not(HasSubstr(kSuccessPage)));
        // Whether the answer holds tokens or a refusal, it leaves no tokens, no expiry, no
        // exchange in flight and no error line. It leaves one info line saying it was dropped.
        host.CompleteNext(c.status, c.body);
        EXPECT_TRUE(Field(&SpotifyAPI::accessToken).empty());
        EXPECT_TRUE(Field(&SpotifyAPI::refreshToken).empty());
        EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), 0);
        EXPECT_FALSE(api->IsAuthorised());
        EXPECT_TRUE(Field(&SpotifyAPI::exchangesInFlight).empty());
        const auto logs = host.Logs();
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                                [](const std::string& l) { return l.rfind("[Melvory/Error]", 0) == 0; }),
                  0);
        EXPECT_EQ(LogCount("[Melvory/Info]: SpotifyAPI::ExchangeCode: The login ended before the service answered; "
                           "its answer is dropped."),
                  1u);
    }
    // A login after it is answered as usual.
    state = StateOf(api->NewAuthorizeUrl());
    ASSERT_TRUE(StartAndWait());
    // The dropped logins leave nothing behind, so a fresh login succeeds and stores the new access
    // token.
    EXPECT_EQ(Login(state)->body, kSuccessPage);
    EXPECT_EQ(Field(&SpotifyAPI::accessToken), "access-1");
}

TEST_F(AuthServerTest, TheFailurePageSaysWhyWithoutQuotingTheReply) {
    ASSERT_TRUE(StartAndWait());
    const std::string failed = std::string(kFailurePage) + " ";
    struct {
        const char* name;
        int status;
        std::string body;
        std::string page;
    } cases[] = {
        {"wrong secret", 400, R"({"error":"invalid_client","error_description":"Invalid client secret"})",
         failed + "The service refused the client id or secret (invalid_client); check both in the plugin's settings."},
        {"used code", 400, R"({"error":"invalid_grant","error_description":"Invalid authorization code"})",
         failed + "The service refused the authorization code (invalid_grant); press Authenticate to try again."},
        {"other error code", 400, R"({"error":"invalid_request"})",
         failed + "The service refused the login (invalid_request); press Authenticate to try again."},
        {"error code that is markup", 400, R"({"error":"<script>alert(1)</script>"})",
         failed + "The service refused the login (status 400); press Authenticate to try again."},
        {"server error", 503, "<html>upstream down</html>",
         failed + "The service is busy (status 503); try again in a minute."},
        {"no answer", 0, "", failed + "The service could not be reached; check the connection and press Authenticate again."},
        {"tokens without refresh token", 200, R"({"access_token":"access-2","expires_in":3600})",
         failed + "The service's reply could not be read; press Authenticate to try again."},
        {"not JSON", 200, "access_token=access-3", failed + "The service's reply could not be read; press Authenticate to try again."},
    };
    // Each status and error field maps to a fixed reason. An error value that is not a plain code,
    // such as markup, falls back to naming the status. The page never contains the secret or any
    // token text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = Login(state, c.status, c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, c.page);
        EXPECT_EQ(reply->body.find("client-secret"), std::string::npos);
        EXPECT_EQ(reply->body.find("access-"), std::string::npos);
    }
    // The console line stays.
    EXPECT_TRUE(host.HasLog(
        "[Melvory/Error]: SpotifyAPI::ExchangeCode: Request failed with status 400: "
        R"({"error":"invalid_client","error_description":"Invalid client secret"})"));
    // No tokens came: the follow-ups' polls end the authorisation.
    ASSERT_TRUE(clock.WaitForSleepers(static_cast<int>(std::size(cases))));
    FinishFollowUps();
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
    EXPECT_EQ(TitleAndArtists().first, "Auth Required");
}

// Two successful callbacks within the 100 ms each exchange and each schedule a follow-up. Only one
// of them logs the shutdown. That makes 4 calls: 2 exchanges and 2 polls.
TEST_F(AuthServerTest, SecondRedirectWithinTheDelayExchangesAgainAndPollsAgain) {
    GiveTokens("access-1", "refresh-1", 3600);
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(Login(state)->body, kSuccessPage);
    ASSERT_EQ(Login(state)->body, kSuccessPage);
    EXPECT_EQ(TokenRequests(), 2u);
    ASSERT_TRUE(clock.WaitForSleepers(2));
    FinishFollowUps();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_EQ(host.HttpCalls().size(), 4u);  // two exchanges, two polls
}

// RFC 6749 section 10.12: a redirect that does not carry a state we sent may
// come from any page; it must neither log the plugin into another account
// nor end the wait for the user's own redirect.
TEST_F(AuthServerTest, ACallbackWithoutOurStateIsRefusedAndTheServerKeepsListening) {
    const std::string earlier = state;
    ASSERT_TRUE(StartAndWait());
    // The stop and the restart open a new listening period, so `earlier` belongs to a period that
    // has ended.
    api->StopAuthServer();
    state = StateOf(api->NewAuthorizeUrl());
    ASSERT_TRUE(StartAndWait());
    struct {
        const char* name;
        std::string query;
    } cases[] = {
        {"wrong state", "code=c&state=0123456789abcdef0123456789abcdef"},
        {"wrong state, empty code", "code=&state=0123456789abcdef0123456789abcdef"},
        {"no state", "code=c"},
        {"empty state", "code=c&state="},
        {"state of an earlier listening period", "code=c&state=" + earlier},
        {"refusal without state", "error=access_denied"},
    };
    // Every case gets the bare failure page, starts no exchange and schedules no follow-up, and
    // the server keeps listening for the user's own redirect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = BrowserGet("/callback?" + c.query);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, kFailurePage);
        EXPECT_EQ(reply->get_header_value("Content-Type"), "text/html");
        EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
        EXPECT_EQ(TokenRequests(), 0u);
        EXPECT_EQ(clock.Sleepers(), 0);
    }
    EXPECT_TRUE(api->authServerRunning);
    EXPECT_EQ(Login(state)->body, kSuccessPage);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    FinishFollowUps();
    EXPECT_FALSE(api->authServerRunning);
}

// RFC 6749 section 4.1.2.1: a refusal comes back with "error" and no code.
TEST_F(AuthServerTest, TheUsersRefusalEndsTheListeningAndPolls) {
    const std::string failed = std::string(kFailurePage) + " ";
    struct {
        const char* name;
        std::string query;
        std::string page;
    } cases[] = {
        {"access denied", "error=access_denied",
         failed + "Access was not granted on the service's page (access_denied); press Authenticate and choose Agree "
                  "to sign in."},
        {"other error code", "error=server_error",
         failed + "The service did not grant access (server_error); press Authenticate to try again."},
        {"error that is markup", "error=%3Cb%3Ex%3C%2Fb%3E",
         failed + "The service sent no authorization code; press Authenticate to try again."},
        {"no error", "", failed + "The service sent no authorization code; press Authenticate to try again."},
    };
    // A refusal that carries our state ends the listening: the follow-up still stops the server
    // and polls. A known code gets specific advice, another code is quoted, and markup falls back
    // to the no-code text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = StateOf(api->NewAuthorizeUrl());
        ASSERT_TRUE(StartAndWait());
        EXPECT_EQ(BrowserPage("/callback?" + c.query + "&state=" + state), c.page);
        EXPECT_FALSE(api->IsAuthorised());
        EXPECT_EQ(TokenRequests(), 0u);
        ASSERT_TRUE(clock.WaitForSleepers(1));
        FinishFollowUps();
        EXPECT_FALSE(api->authServerRunning);
        EXPECT_EQ(TitleAndArtists().first, "Auth Required");  // the poll still ran
    }
}

// "Authenticate" pressed twice before a browser came back: whichever comes
// back first completes the login.
TEST_F(AuthServerTest, EveryStateOfTheListeningPeriodIsAccepted) {
    // A second "Authenticate" adds a state to the same listening period, and either state
    // completes the login. After the follow-up, no state is left.
    for (const bool firstComesBack : {true, false}) {
        SCOPED_TRACE(firstComesBack ? "first browser" : "second browser");
        const std::string first = StateOf(api->NewAuthorizeUrl());
        ASSERT_TRUE(StartAndWait());
        const std::string second = StateOf(api->NewAuthorizeUrl());
        // The server is already listening, so this call adds nothing, and the second state must
        // still be accepted.
        SpotifyAPITestPeer::RunAuthServer(*api);  // listens already: nothing more
        EXPECT_NE(first, second);
        EXPECT_EQ(Login(firstComesBack ? first : second)->body, kSuccessPage);
        ASSERT_TRUE(clock.WaitForSleepers(1));
        FinishFollowUps();
        EXPECT_FALSE(api->authServerRunning);
        EXPECT_TRUE(Field(&SpotifyAPI::authStates).empty());
    }
}

// SetUp's state was made before the stop, so the restarted server refuses it and sends no
// exchange.
TEST_F(AuthServerTest, AStopEndsEveryEarlierState) {
    ASSERT_TRUE(StartAndWait());
    api->StopAuthServer();  // "Disconnect Spotify" or the unload
    EXPECT_TRUE(Field(&SpotifyAPI::authStates).empty());
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(BrowserPage("/callback?code=c&state=" + state), kFailurePage);
    EXPECT_EQ(TokenRequests(), 0u);
}

// With no states made, an empty state parameter must match nothing.
TEST_F(AuthServerTest, NoStateMadeYetMatchesNothing) {
    {
        std::scoped_lock lock(api->dataMutex);
        api->authStates.clear();
    }
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(BrowserPage("/callback?code=c&state="), kFailurePage);
    EXPECT_EQ(TokenRequests(), 0u);
}

// Our state with an empty code gets the no-code page and an error line, with no exchange. The
// follow-up is still scheduled and leaves the user unauthenticated.
TEST_F(AuthServerTest, EmptyCodeFailsWithoutExchangeAndLeavesTheUserUnauthorised) {
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(BrowserPage("/callback?code=&state=" + state),
              std::string(kFailurePage) + " The service sent no authorization code; press Authenticate to try again.");
    EXPECT_FALSE(api->IsAuthorised());
    EXPECT_EQ(LogCount("[Melvory/Error]: No authorization code received."), 1u);
    EXPECT_EQ(TokenRequests(), 0u);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    FinishFollowUps();
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
}

TEST_F(AuthServerTest, OnlyAGetOfTheCallbackPathReachesThePlugin) {
    ASSERT_TRUE(StartAndWait());
    // Only the exact /callback path is served: other paths, even with a valid query, get 404.
    for (const char* path : {"/", "/callbackx", "/callback/more", "/favicon.ico"}) {
        SCOPED_TRACE(path);
        auto reply = BrowserGet(std::string(path) + "?code=c&state=" + state);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 404);
    }
    // Raw requests are sent over a LoopbackConnection so that methods other than GET reach the
    // server. Each gets 405.
    for (const char* method : {"HEAD", "POST", "PUT", "DELETE", "OPTIONS"}) {
        SCOPED_TRACE(method);
        LoopbackConnection connection;
        ASSERT_TRUE(connection.Connected());
        connection.Send(std::string(method) + " /callback?code=c&state=" + state +
                        " HTTP/1.1\r\nHost: 127.0.0.1:5173\r\nContent-Length: 0\r\n\r\n");
        EXPECT_THAT(connection.Receive(2000), StartsWith("HTTP/1.1 405 "));
    }
    // None of these requests reached the plugin: no follow-up, no exchange, no login.
    EXPECT_EQ(clock.Sleepers(), 0);
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
    EXPECT_TRUE(host.HttpCalls().empty());
}

TEST_F(AuthServerTest, EveryReplyClosesItsConnection) {
    ASSERT_TRUE(StartAndWait());
    LoopbackConnection connection;
    ASSERT_TRUE(connection.Connected());
    // A browser asks to keep the connection; the answer ends it all the same.
    connection.Send("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:5173\r\nConnection: keep-alive\r\n\r\n");
    const std::string reply = connection.Receive(3000);
    EXPECT_THAT(reply, StartsWith("HTTP/1.1 404 "));
    EXPECT_THAT(reply, HasSubstr("Connection: close\r\n"));
    // After the reply the server closes the connection, so a second request either fails to send
    // or gets no answer.
    EXPECT_FALSE(connection.Send("GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1:5173\r\n\r\n") &&
                 !connection.Receive(1000).empty());
}

// A Content-Length over the limit gets 413 before any body is sent, and no exchange starts.
TEST_F(AuthServerTest, ABodyOverTheLimitIsRefusedUnread) {
    ASSERT_TRUE(StartAndWait());
    LoopbackConnection connection;
    ASSERT_TRUE(connection.Connected());
    // The headers announce 1 MiB; the answer comes without any of it sent.
    connection.Send("GET /callback?code=c&state=" + state +
                    " HTTP/1.1\r\nHost: 127.0.0.1:5173\r\nContent-Length: 1048576\r\n\r\n");
    EXPECT_THAT(connection.Receive(2000), StartsWith("HTTP/1.1 413 "));
    EXPECT_EQ(TokenRequests(), 0u);
}

// A request cut off after its first line is answered with 400 and closed within 3 s of real time.
TEST_F(AuthServerTest, AClientThatGoesQuietForASecondIsDropped) {
    ASSERT_TRUE(StartAndWait());
    LoopbackConnection connection;
    ASSERT_TRUE(connection.Connected());
    connection.Send("GET /callback HTTP/1.1\r\n");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT(connection.Receive(5000), StartsWith("HTTP/1.1 400 "));  // and closed
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(AuthServerTest, AStopReturnsAtOnceWhateverTheClientsDo) {
    // Each client runs on a thread of its own and says when it is under way.
    using Client = std::function<void(LoopbackConnection&, std::promise<void>&)>;
    struct {
        const char* name;
        Client behave;
    } cases[] = {
        {"idle kept-alive connection", [](LoopbackConnection&, std::promise<void>& started) { started.set_value(); }},
        {"a header line every 2 s",
         [](LoopbackConnection& c, std::promise<void>& started) {
             c.Send("GET /callback HTTP/1.1\r\n");
             started.set_value();
             for (int line = 0; line < 3 && c.Send("X-Slow: 1\r\n"); ++line)
                 std::this_thread::sleep_for(std::chrono::seconds(2));
         }},
        {"a 1 MiB body",
         [](LoopbackConnection& c, std::promise<void>& started) {
             c.Send("POST /callback HTTP/1.1\r\nHost: 127.0.0.1:5173\r\nContent-Length: 1048576\r\n\r\n");
             started.set_value();
             c.Send(std::string(1 << 20, 'x'));
         }},
        {"a callback waiting for its exchange",
         [this](LoopbackConnection& c, std::promise<void>& started) {
             c.Send("GET /callback?code=c&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1:5173\r\n\r\n");
             WaitUntil([&] { return host.PendingHttpCount() > 0; });
             started.set_value();
             c.Receive(5000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = StateOf(api->NewAuthorizeUrl());
        ASSERT_TRUE(StartAndWait());
        LoopbackConnection connection;
        ASSERT_TRUE(connection.Connected());
        std::promise<void> started;
        // The second lambda shuts the socket down, so that a client blocked on it can end.
        ClientThread client(
            c.name, [&] { c.behave(connection, started); }, [&] { connection.Shutdown(); });
        ASSERT_EQ(started.get_future().wait_for(kClientLimit), std::future_status::ready);
        EXPECT_LT(TimedStop(), kStopLimit);
        EXPECT_FALSE(LoopbackPortAnswers());
        client.Join();
        // Drops the exchange the last case left pending, so that it cannot complete into the next
        // round.
        host.DropPending();
    }
}

// "Disconnect Spotify" or the unload while the browser waits for its page.
TEST_F(AuthServerTest, AStopDuringTheExchangeStillAnswersTheBrowser) {
    ASSERT_TRUE(StartAndWait());
    auto page = BrowserLater("/callback?code=the-code&state=" + state);
    ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
    EXPECT_LT(TimedStop(), kStopLimit);
    auto reply = page.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, std::string(kFailurePage) +
                               " The plugin stopped waiting for the login; press Authenticate to try again.");
    EXPECT_EQ(clock.Sleepers(), 0);  // no follow-up: the server is stopped already
}

// A start while the server is already listening does nothing: one "Waiting" line, and one stop
// with one shutdown line.
TEST_F(AuthServerTest, StartingTwiceListensOnce) {
    ASSERT_TRUE(StartAndWait());
    SpotifyAPITestPeer::RunAuthServer(*api);
    EXPECT_EQ(LogCount("[Melvory/Info]: Waiting for Spotify..."), 1u);
    api->StopAuthServer();
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 1u);
    EXPECT_FALSE(LoopbackPortAnswers());
}

// After ClearRecords, a stop of a server that is already stopped logs nothing.
TEST_F(AuthServerTest, StopWhileStoppedDoesNothing) {
    api->StopAuthServer();
    ASSERT_TRUE(StartAndWait());
    api->StopAuthServer();
    host.ClearRecords();
    api->StopAuthServer();
    EXPECT_TRUE(host.Logs().empty());
}

TEST_F(AuthServerTest, ListensAgainRightAfterACompletedLogin) {
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(Login(state)->body, kSuccessPage);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    FinishFollowUps();
    // The login's connections are closing or in TIME_WAIT now.
    state = StateOf(api->NewAuthorizeUrl());
    // A new start listens at once although the last login's connections may still be closing. The
    // callback route stays registered, and a second "Waiting" line is logged.
    ASSERT_TRUE(StartAndWait());
    EXPECT_TRUE(api->callbackRouteRegistered);
    EXPECT_EQ(Login(state)->body, kSuccessPage);
    EXPECT_EQ(LogCount("[Melvory/Info]: Waiting for Spotify..."), 2u);
}

TEST_F(AuthServerTest, TwoStopsAtOnceShutDownOnce) {
    // Two stops race in each of five rounds, and each round logs exactly one shutdown.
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
        // A stop issued right after the start must still end the listen, and the server thread
        // must not be joinable afterwards.
        SpotifyAPITestPeer::RunAuthServer(*api);
        api->StopAuthServer();
        EXPECT_FALSE(api->authServerThread.joinable());
    }
    EXPECT_EQ(LogCount("[Melvory/Warning]: Shutting down Auth Server"), 20u);
    EXPECT_FALSE(LoopbackPortAnswers());
}

// Another program on the port, even one that offers to share it, gets none of
// the redirects: the plugin's listen fails and says so.
TEST_F(AuthServerTest, TakenPortIsReportedAndTheNextStartListens) {
    // The blocker holds the port, in one round offering to share it and in the other not. Either
    // way the listen fails, logs the error once and leaves authServerRunning false.
    for (const bool reusePort : {false, true}) {
        SCOPED_TRACE(reusePort ? "the other listener shares ports" : "plain listener");
        host.ClearRecords();
        const std::string ofTheFailedListen = state;
        {
            PortBlocker blocker(reusePort);
            ASSERT_TRUE(blocker.Bound());
            SpotifyAPITestPeer::RunAuthServer(*api);
            const std::string line =
                "[Melvory/Error]: Auth Server could not listen on 127.0.0.1:5173; is another program using the port?";
            ASSERT_TRUE(WaitUntil([&] { return LogCount(line) == 1 && !api->authServerRunning; }));
        }
        // Once the blocker is gone a new start listens. The state made before the failed listen is
        // refused without an exchange, while the new state logs in.
        state = StateOf(api->NewAuthorizeUrl());
        ASSERT_TRUE(StartAndWait());
        // A listen that never began is no listening period: its state ends with it.
        const std::size_t exchanges = TokenRequests();
        EXPECT_EQ(BrowserPage("/callback?code=c&state=" + ofTheFailedListen), kFailurePage);
        EXPECT_EQ(TokenRequests(), exchanges);
        EXPECT_EQ(Login(state)->body, kSuccessPage);
        ASSERT_TRUE(clock.WaitForSleepers(1));
        FinishFollowUps();
    }
}

// Destroying the API stops its server, so the port no longer answers.
TEST_F(AuthServerTest, DestroyingTheClientStopsTheServer) {
    ASSERT_TRUE(StartAndWait());
    api.reset();
    EXPECT_FALSE(LoopbackPortAnswers());
}

}  // namespace
