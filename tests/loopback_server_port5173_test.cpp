// Other programs on the machine while the plugin waits for the browser: any
// of them can connect to the login's port. Slow senders must not keep the
// user's redirect waiting, and no stream of headers may grow the game.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ClientTest.h"
#include "ClientThread.h"
#include "LoopbackBrowser.h"
#include "TestPlatform.h"
#include "WallLimits.h"

namespace {

using ::testing::StartsWith;
using std::chrono::steady_clock;

constexpr const char* kSuccessPage = "Spotify Authorization Complete! You can close this page.";
constexpr const char* kTokens = R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600})";

// Hang bounds, with room for the sanitizers and Wine.
const std::chrono::milliseconds kSlack(SlowRun() ? 3000 : 0);
// The user's redirect is answered within 2 s, whoever else is connected.
const auto kAnswerLimit = std::chrono::seconds(2) + kSlack;
// A client whose head is not complete is closed at the head's deadline.
const auto kHeadLimit = std::chrono::milliseconds(LoopbackServer::kRequestHeadMs) + std::chrono::seconds(1) + kSlack;

long long Ms(steady_clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

std::string StateOf(const std::string& authorizeUrl) { return authorizeUrl.substr(authorizeUrl.find("&state=") + 7); }

// Clients that start a request and then send one header line each every
// 0.5 s, for up to 10 s, on a thread of their own.
class SlowSenders {
public:
    explicit SlowSenders(int count) {
        for (int i = 0; i < count; ++i) {
            connections_.push_back(std::make_unique<LoopbackConnection>());
            connections_.back()->Send("GET /callback HTTP/1.1\r\nHost: 127.0.0.1:5173\r\n");
        }
        thread_ = std::make_unique<ClientThread>(
            "slow senders",
            [this] {
                std::unique_lock lock(mutex_);
                for (int round = 0; round < 20; ++round) {
                    for (auto& c : connections_) c->Send("X-Slow: 1\r\n", 100);
                    if (round == 0) firstRound_.set_value();
                    if (stopped_.wait_for(lock, std::chrono::milliseconds(500), [this] { return stop_; })) return;
                }
            },
            [this] {
                for (auto& c : connections_) c->Shutdown();
            });
    }
    ~SlowSenders() {
        {
            std::scoped_lock lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_->Join();
    }
    SlowSenders(const SlowSenders&) = delete;
    SlowSenders& operator=(const SlowSenders&) = delete;

    bool AllConnected() const {
        for (const auto& c : connections_)
            if (!c->Connected()) return false;
        return true;
    }
    bool WaitForFirstLines() { return firstRound_.get_future().wait_for(kClientLimit) == std::future_status::ready; }
    std::vector<std::unique_ptr<LoopbackConnection>>& Connections() { return connections_; }

private:
    std::vector<std::unique_ptr<LoopbackConnection>> connections_;
    std::promise<void> firstRound_;
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::unique_ptr<ClientThread> thread_;
};

// The server's listening socket, a protected member of the library's server.
struct ListeningSocket : LoopbackServer {
    static socket_t Of(LoopbackServer& server) { return (server.*&ListeningSocket::svr_sock_).load(); }
};

class LoopbackServerTest : public ClientTest {
protected:
    void SetUp() override {
        GiveTokens("", "", 0);
        state = StateOf(api->NewAuthorizeUrl());
        SpotifyAPITestPeer::RunAuthServer(*api);
        // The plugin's log says why, e.g. another program holds the port.
        ASSERT_TRUE(WaitUntil([&] { return api->authServer.is_running(); })) << ::testing::PrintToString(host.Logs());
    }

    std::string state;
};

// Every slow sender used to hold a worker for as long as it went on sending,
// and the redirect waited behind them.
TEST_F(LoopbackServerTest, TheRedirectIsAnsweredWhileSlowSendersHoldConnections) {
    const auto connected = steady_clock::now();
    SlowSenders senders(32);
    ASSERT_TRUE(senders.AllConnected());
    ASSERT_TRUE(senders.WaitForFirstLines());

    const auto sent = steady_clock::now();
    auto page = std::async(std::launch::async, [&] { return BrowserGet("/callback?code=the-code&state=" + state); });
    ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
    host.CompleteNext(200, kTokens);
    auto reply = page.get();
    const auto answered = steady_clock::now() - sent;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, kSuccessPage);
    EXPECT_LT(answered, kAnswerLimit) << Ms(answered) << " ms";
    RecordProperty("redirect_answer_ms", static_cast<int>(Ms(answered)));

    // The slow senders themselves are refused at their head's deadline.
    for (auto& c : senders.Connections()) {
        const auto left = connected + std::chrono::seconds(10) - steady_clock::now();
        EXPECT_THAT(c->Receive(static_cast<int>(std::max<long long>(0, Ms(left)))), StartsWith("HTTP/1.1 400 "));
    }
    const auto closed = steady_clock::now() - connected;
    EXPECT_LT(closed, kHeadLimit) << Ms(closed) << " ms";
    RecordProperty("slow_senders_closed_ms", static_cast<int>(Ms(closed)));
}

// One connection streaming header lines used to grow the process with every
// line. Each connection now ends at the head's limit; the stream goes on over
// new connections.
TEST_F(LoopbackServerTest, AStreamOfHeadersGrowsTheProcessByLittle) {
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += "X-Stream: " + std::string(1012, 'a') + "\r\n";
    constexpr std::uint64_t kStreamBytes = 64u << 20;
    std::uint64_t streamed = 0;
    int connections = 0;
    const auto giveUp = steady_clock::now() + std::chrono::seconds(30);
    const std::uint64_t before = ResidentBytes();
    while (streamed < kStreamBytes && steady_clock::now() < giveUp) {
        LoopbackConnection c;
        ASSERT_TRUE(c.Connected());
        ++connections;
        if (!c.Send("GET /callback HTTP/1.1\r\nHost: 127.0.0.1:5173\r\n", 2000)) continue;
        while (streamed < kStreamBytes && c.Send(chunk, 2000)) streamed += chunk.size();
    }
    const auto grown = static_cast<std::int64_t>(ResidentBytes()) - static_cast<std::int64_t>(before);
    EXPECT_GE(streamed, kStreamBytes);
    EXPECT_GT(connections, 1);
    EXPECT_LT(grown, 16 << 20) << grown / 1024 << " KiB";
    RecordProperty("resident_growth_kib", static_cast<int>(grown / 1024));
    RecordProperty("connections", connections);
}

TEST_F(LoopbackServerTest, AHeadOverEitherLimitIsAnsweredAndClosed) {
    auto lines = [](int count, std::size_t length) {
        std::string head;
        for (int i = 0; i < count; ++i) head += "X-Line: " + std::string(length, 'a') + "\r\n";
        return head;
    };
    const std::string wrongState = "GET /callback?code=c&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n";
    struct {
        const char* name;
        std::string head;
        const char* reply;
    } cases[] = {
        // A browser's redirect with room to spare reaches the route.
        {"within both limits", wrongState + lines(90, 160) + "\r\n", "HTTP/1.1 200 "},
        {"over 16 KiB", wrongState + lines(20, 1000), "HTTP/1.1 400 "},
        {"over 100 lines", wrongState + lines(120, 1), "HTTP/1.1 400 "},
        {"an endless first line", "GET /" + std::string(20 * 1024, 'a'), "HTTP/1.1 414 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackConnection connection;
        ASSERT_TRUE(connection.Connected());
        connection.Send(c.head, 2000);
        const auto start = steady_clock::now();
        EXPECT_THAT(connection.Receive(5000), StartsWith(c.reply));
        EXPECT_LT(steady_clock::now() - start, kHeadLimit);  // closed, not timed out
    }
}

// Windows gives a port to a second program that asks for SO_REUSEADDR
// unless the first holds it exclusively; Linux shares it only with
// SO_REUSEPORT on both. Either way the redirect could go to the other program.
TEST_F(LoopbackServerTest, TheListeningSocketKeepsOtherProgramsOffThePort) {
    EXPECT_TRUE(ListensExclusively(ListeningSocket::Of(api->authServer)));
    for (const bool reusePort : {false, true}) {
        SCOPED_TRACE(reusePort ? "asking to share the port" : "asking to reuse the address");
        PortBlocker other(reusePort);
        EXPECT_FALSE(other.Bound());
    }
    EXPECT_TRUE(LoopbackPortAnswers());
}

}  // namespace
