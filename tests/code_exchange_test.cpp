/*
 * Drives SpotifyAPI's authorisation-code exchange through SpotifyAPITestPeer::Exchange, answers
 * the recorded request with host.CompleteNext and reads the stored fields back with Field. The
 * fixture records each onTokensChanged call with the tokenExpiry seen at that moment, so tests can
 * count saves and place them against the storing of the expiry. Cases cover the form body, first
 * login, token type, failing and unreadable replies, hosts that throw on send or answer twice, the
 * bound on how long polls wait, and a reply after the client is gone.
 */
#include <fstream>
#include <optional>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientTest.h"
#include "FailingHost.h"
#include "HostInFront.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Reads the whole fixture file in binary, so no line endings are translated; a file that cannot be
// opened gives an empty string.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(MELVORY_FIXTURES) + "/service/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CodeExchangeTest : public ClientTest {
protected:
    void SetUp() override {
        std::scoped_lock lock(api->dataMutex);
        api->clientId = "client-id";
        api->clientSecret = "client-secret";
        // The callback takes dataMutex itself to read tokenExpiry, so each entry in saves is the
        // expiry as it stood at that save.
        api->onTokensChanged = [this] {
            std::scoped_lock lock(api->dataMutex);
            saves.push_back(api->tokenExpiry);
        };
    }
    std::vector<std::int64_t> saves;
};

TEST_F(CodeExchangeTest, SendsTheCodeGrantWithEveryValueEncoded) {
    {
        std::scoped_lock lock(api->dataMutex);
        api->clientSecret = "";
    }
    // The code holds '&' and '=', which must arrive as %26 and %3D or they would split the form
    // into other fields.
    SpotifyAPITestPeer::Exchange(*api, "AQ&b=c");
    const auto calls = host.HttpCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].request.url, "https://accounts.spotify.com/api/token");
    EXPECT_EQ(calls[0].request.headers,
              (std::map<std::string, std::string>{{"Content-Type", "application/x-www-form-urlencoded"}}));
    // An empty secret is still sent, as client_secret with an empty value, and the redirect URI is
    // percent-encoded too.
    EXPECT_EQ(calls[0].request.body,
              "grant_type=authorization_code&code=AQ%26b%3Dc"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5173%2Fcallback&client_id=client-id&client_secret=");
}

TEST_F(CodeExchangeTest, FirstLoginStoresBothTokensTypeAndExpiry) {
    SpotifyAPITestPeer::Exchange(*api, "code-1");
    host.CompleteNext(200, Fixture("swaj-AuthorizationCode.json"));
    // Both tokens changed; both saves come before the expiry is stored.
    EXPECT_EQ(saves, (std::vector<std::int64_t>{0, 0}));
    EXPECT_THAT(Field(&SpotifyAPI::accessToken), HasSubstr("taHZ2SdB"));
    EXPECT_THAT(Field(&SpotifyAPI::refreshToken), HasSubstr("b0KuPuLw"));
    EXPECT_EQ(Field(&SpotifyAPI::tokenType), "Bearer");
    // The fixture's expires_in of 3600 becomes 3600 seconds in clock ticks past now.
    EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), clock.SystemNowTicks() + 3600 * ManualClock::kTicksPerSecond);
    // The exchange leaves the flag unset; the unexpired token alone is what makes the client
    // authorised.
    EXPECT_FALSE(Field(&SpotifyAPI::authenticated));
    EXPECT_FALSE(api->refreshInProgress);
    EXPECT_THAT(host.Logs(), IsEmpty());
}

TEST_F(CodeExchangeTest, TokenTypeIsStoredAsGivenOrBearer) {
    struct {
        const char* name;
        const char* body;
        const char* type;
    } cases[] = {
        {"absent", R"({"access_token":"a","refresh_token":"r","expires_in":3600})", "Bearer"},
        {"lower case", R"({"access_token":"a","refresh_token":"r","token_type":"bearer","expires_in":3600})", "bearer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpotifyAPITestPeer::Exchange(*api, "code-1");
        host.CompleteNext(200, c.body);
        // An absent token_type falls back to "Bearer"; a given one is kept as it is, lower case
        // included.
        EXPECT_EQ(Field(&SpotifyAPI::tokenType), c.type);
    }
    // The same tokens again: no save, but type and expiry are still set.
    EXPECT_EQ(saves.size(), 2u);
}

TEST_F(CodeExchangeTest, FailuresLogAndKeepWhatWasStored) {
    struct {
        const char* name;
        int status;
        std::string body;
        std::string line;
        const char* access;
        const char* refresh;
    } cases[] = {
        {"refused", 400, R"({"error":"invalid_client","error_description":"Invalid client"})",
         R"([Melvory/Error]: SpotifyAPI::ExchangeCode: Request failed with status 400: {"error":"invalid_client","error_description":"Invalid client"})",
         "", ""},
        {"array", 200, "[]", "[Melvory/Error]: SpotifyAPI::ExchangeCode: No access_token in response: []", "", ""},
        {"access token not a string", 200, R"({"access_token":5,"refresh_token":"r-1","expires_in":3600})",
         "[Melvory/Error]: SpotifyAPI::ExchangeCode: Failed to parse response: "
         "[json.exception.type_error.302] type must be string, but is number",
         "", ""},
        {"no refresh token", 200, R"({"access_token":"a-1","expires_in":3600})",
         "[Melvory/Error]: SpotifyAPI::ExchangeCode: Failed to parse response: "
         "[json.exception.type_error.302] type must be string, but is null",
         "a-1", ""},
        {"token type a number", 200, R"({"access_token":"a-2","refresh_token":"r-2","token_type":1,"expires_in":3600})",
         "[Melvory/Error]: SpotifyAPI::ExchangeCode: Failed to parse response: "
         "[json.exception.type_error.302] type must be string, but is number",
         "a-2", "r-2"},
        {"nested past the bound", 200, R"({"access_token":"a-3","refresh_token":"r-3","x":)" + std::string(100'000, '['),
         "[Melvory/Error]: SpotifyAPI::ExchangeCode: Failed to parse response: JSON nested deeper than 256 levels",
         "a-2", "r-2"},
    };
    // The cases share one client with no reset, so stored tokens carry over: a-1 stays after the
    // missing refresh token, a-2 and r-2 are stored before the numeric type fails, and the
    // over-deep reply changes neither, while expiry and type stay empty each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the records so Logs holds only this case's line.
        host.ClearRecords();
        SpotifyAPITestPeer::Exchange(*api, "code-1");
        host.CompleteNext(c.status, c.body);
        EXPECT_THAT(host.Logs(), ElementsAre(c.line));
        EXPECT_EQ(Field(&SpotifyAPI::accessToken), c.access);
        EXPECT_EQ(Field(&SpotifyAPI::refreshToken), c.refresh);
        EXPECT_EQ(Field(&SpotifyAPI::tokenExpiry), 0);
        EXPECT_EQ(Field(&SpotifyAPI::tokenType), "");
    }
}

TEST_F(CodeExchangeTest, UnreadableReplyNeverLogsItsTokens) {
    SpotifyAPITestPeer::Exchange(*api, "code-1");
    // A string expires_in fails on its type, and the cut-off reply below fails to parse; both are
    // logged without any token text.
    host.CompleteNext(200, R"({"access_token":"secret-a","refresh_token":"secret-r","expires_in":"soon"})");
    SpotifyAPITestPeer::Exchange(*api, "code-1");
    host.CompleteNext(200, R"({"access_token":"secret-a","refresh_token":"secret-r)");
    ASSERT_EQ(host.Logs().size(), 2u);
    for (const std::string& line : host.Logs()) EXPECT_THAT(line, Not(HasSubstr("secret"))) << line;
}

// A host that cannot send leaves no exchange waiting: the login's page hears
// of it at once, and a poll without tokens no longer waits for its tokens.
TEST_F(CodeExchangeTest, ASendThatThrowsEndsTheExchangeAtOnce) {
    // Stays empty unless the completion runs, which must happen before the failing host's scope
    // ends.
    std::optional<ExchangeOutcome> outcome;
    {
        // The failing host sits in front of host only inside this scope; with failSends set,
        // sending throws "no network stack".
        FailingHost failing(host);
        failing.failSends = true;
        SpotifyAPITestPeer::Exchange(*api, "code-1", [&](const ExchangeOutcome& o) { outcome = o; });
    }
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->stored);
    EXPECT_THAT(outcome->reason, HasSubstr("could not be reached"));
    EXPECT_THAT(host.Logs(), ElementsAre("[Melvory/Error]: SpotifyAPI::ExchangeCode: The request could not be sent: "
                                         "no network stack"));
    // Nothing is left in flight, so the poll below reports "Auth Required" rather than waiting for
    // tokens.
    EXPECT_TRUE(Field(&SpotifyAPI::exchangesInFlight).empty());
    SpotifyAPITestPeer::Poll(*api, true);
    EXPECT_EQ(Field(&SpotifyAPI::trackTitle), "Auth Required");
}

// A host that calls each completion twice.
class TwiceCompletingHost final : public HostInFront {
public:
    using HostInFront::HostInFront;
    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override {
        // The completion is held in a shared_ptr so every copy of the wrapping lambda calls the
        // same callback, twice per answer.
        auto shared = std::make_shared<pluginsdk::TextCompletion>(std::move(callback));
        HostInFront::SendRequest(std::move(request), [shared](int status, std::string body) {
            (*shared)(status, body);
            (*shared)(status, body);
        });
    }
};

// Polls wait for an exchange only until it has ended: once at its first
// answer however often the host calls back, or after a bound when it never does.
TEST_F(CodeExchangeTest, EachExchangeEndsOnceAndIsWaitedForAtMost30Seconds) {
    int results = 0;
    {
        TwiceCompletingHost twice(host);
        SpotifyAPITestPeer::Exchange(*api, "code-1", [&](const ExchangeOutcome&) { ++results; });
    }
    // Sent after the twice-answering host's scope ended, so this request goes to the plain host.
    SpotifyAPITestPeer::Exchange(*api, "code-2");  // never answered
    EXPECT_EQ(Field(&SpotifyAPI::exchangesInFlight).size(), 2u);
    // Answers code-1: the second call of its completion adds no result, no log line and leaves
    // code-2 alone in flight.
    host.CompleteNext(400, R"({"error":"invalid_grant"})");
    EXPECT_EQ(results, 1);
    EXPECT_EQ(host.Logs().size(), 1u);
    EXPECT_EQ(Field(&SpotifyAPI::exchangesInFlight).size(), 1u);

    // One nanosecond short of the bound the poll still waits for code-2 and leaves the title
    // unchanged.
    clock.Advance(SpotifyAPI::kExchangeWaitBoundNs - 1);
    SpotifyAPITestPeer::Poll(*api, true);
    EXPECT_EQ(Field(&SpotifyAPI::trackTitle), "Not Playing");  // still waiting for code-2
    // At exactly the bound the exchange is dropped and the poll goes on without tokens.
    clock.Advance(1);
    SpotifyAPITestPeer::Poll(*api, true);
    EXPECT_EQ(Field(&SpotifyAPI::trackTitle), "Auth Required");
    EXPECT_TRUE(Field(&SpotifyAPI::exchangesInFlight).empty());

    // Its answer, should it come after all, still counts once and stores.
    host.CompleteNext(200, Fixture("swaj-AuthorizationCode.json"));
    // The late answer still stores both tokens, two saves, without putting the exchange back in
    // flight.
    EXPECT_EQ(saves.size(), 2u);
    EXPECT_TRUE(Field(&SpotifyAPI::exchangesInFlight).empty());
}

TEST_F(CodeExchangeTest, ReplyAfterTheClientIsGoneDoesNothing) {
    SpotifyAPITestPeer::Exchange(*api, "code-1");
    // Destroys the client while its request is unanswered; the fixture and its saves outlive it,
    // so an empty saves shows the reply never reached the callback.
    api.reset();
    host.CompleteNext(200, Fixture("swaj-AuthorizationCode.json"));
    EXPECT_TRUE(saves.empty());
}

}  // namespace
