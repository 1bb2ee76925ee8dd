// The end of a login ("Disconnect Spotify", the unload) against the plugin's
// sends: once an end has returned, no send call of the plugin for the login it
// ended is still in progress, and none starts later. Each race is made to
// happen the same way every time, with no wait on a thread's speed:
// - a send kept inside the host's send call while the end is made: the end
//   must not return, nor change the login, before that call has returned;
// - an end under way while a send waits to check its login: the check must
//   see the end, so nothing goes out.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "ClientThread.h"
#include "DrawReadback.h"
#include "Clock.h"
#include "LoopbackBrowser.h"
#include "ManualClock.h"
#include "PluginThreadsJoin.h"
#include "SettingsTestKit.h"
#include "ThreadHold.h"

// Reaches the client's sends for a given login, and its gate as an end holds it.
struct SpotifyAPITestPeer {
    static std::uint64_t EndedLogins(SpotifyAPI& api) {
        std::scoped_lock lock(api.dataMutex);
        return api.endedLogins_;
    }
    static std::shared_mutex& LoginGate(SpotifyAPI& api) { return api.loginGate_; }
    // What an end does to the login, made while the test holds the gate.
    static void EndLoginInRecord(SpotifyAPI& api) {
        std::scoped_lock lock(api.dataMutex);
        ++api.endedLogins_;
    }
    static void Poll(SpotifyAPI& api, std::uint64_t login) { api.PollFor(true, login); }
    static void Refresh(SpotifyAPI& api, std::uint64_t login) { api.RefreshFor(login, nullptr, {}); }
    static void Exchange(SpotifyAPI& api, std::uint64_t login) { api.ExchangeCode("code-1", {}, login); }
    static void RunAuthServer(SpotifyAPI& api) { api.RunAuthServer(); }
    // Token replies handled on the calling thread: a new login's, and a
    // refresh's of the tokens SignedIn gives.
    static void ExchangeAnswer(SpotifyAPI& api, std::uint64_t login, const std::string& body) {
        api.OnExchangeCodeResponse(200, body, login);
    }
    static void RefreshAnswer(SpotifyAPI& api, std::uint64_t login, const std::string& body) {
        api.OnRefreshAccessTokenResponse(200, body, {}, {"access-1", "refresh-1", login});
    }
};

namespace {

const std::string kTrack = R"({"is_playing":true,"progress_ms":1000,"timestamp":9,"item":{"duration_ms":200000,)"
                           R"("name":"Late Song","artists":[{"name":"Late Band"}],"album":{"images":[]}}})";
const std::string kTokens = R"({"access_token":"access-5","refresh_token":"refresh-5","expires_in":3600})";

// Stands in front of the test host's send calls. At the start and at the end
// of each one it notes whether the login it watches has ended by then, and it
// can keep the next call inside until Release.
class SendGate final : public HostInFront {
public:
    using HostInFront::HostInFront;
    ~SendGate() override { Release(); }

    // The login the client holds now is the one every later send is for;
    // the faults noted so far are forgotten.
    void Watch(std::shared_ptr<SpotifyAPI> api) {
        const std::uint64_t login = SpotifyAPITestPeer::EndedLogins(*api);
        // The last owner of the client ends it, and that takes the client's
        // locks: never under this one, which a send takes inside them.
        std::shared_ptr<SpotifyAPI> previous;
        std::scoped_lock lock(mutex_);
        previous = std::exchange(api_, std::move(api));
        login_ = login;
        faults_.clear();
    }
    std::uint64_t Login() {
        std::scoped_lock lock(mutex_);
        return login_;
    }
    // The next send call stops inside until Release.
    void HoldNext() {
        std::scoped_lock lock(mutex_);
        hold_ = std::make_shared<ThreadHold>();
        next_ = hold_;
    }
    [[nodiscard]] bool WaitUntilHeld() {
        const std::shared_ptr<ThreadHold> hold = Hold();
        return hold && hold->WaitReached();
    }
    void Release() {
        if (const std::shared_ptr<ThreadHold> hold = Hold()) hold->Release();
    }
    std::vector<std::string> Faults() {
        std::scoped_lock lock(mutex_);
        return faults_;
    }

    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override {
        const std::string url = request.url;
        Note(url, "began");
        std::shared_ptr<ThreadHold> stop;
        {
            std::scoped_lock lock(mutex_);
            stop = std::exchange(next_, nullptr);
        }
        if (stop) stop->Stop();
        host_.SendRequest(std::move(request), std::move(callback));
        Note(url, "returned");
    }

private:
    void Note(const std::string& url, const char* when) {
        std::shared_ptr<SpotifyAPI> api;
        std::uint64_t login;
        {
            std::scoped_lock lock(mutex_);
            api = api_;
            login = login_;
        }
        if (!api || SpotifyAPITestPeer::EndedLogins(*api) == login) return;
        std::scoped_lock lock(mutex_);
        faults_.push_back(fmt::format("a send call to {} {} when its login had ended", url, when));
    }

    std::shared_ptr<ThreadHold> Hold() {
        std::scoped_lock lock(mutex_);
        return hold_;
    }

    std::mutex mutex_;
    std::shared_ptr<SpotifyAPI> api_;
    std::uint64_t login_ = 0;
    std::shared_ptr<ThreadHold> hold_;  // the last one asked for
    std::shared_ptr<ThreadHold> next_;  // until a send call takes it
    std::vector<std::string> faults_;
};

// Runs `body` on a thread that afterwards stays asleep until the object goes,
// so a thread seen asleep either waits inside `body` or has returned from it.
class ParkedThread {
public:
    ParkedThread(const char* name, std::function<void()> body)
        : thread_(
              name,
              [this, body = std::move(body)] {
                  id_ = CurrentThreadId();
                  body();
                  returned_ = true;
                  std::unique_lock lock(mutex_);
                  leave_.wait_for(lock, kClientLimit, [this] { return leaving_; });
              },
              [this] { Leave(); }) {}
    ~ParkedThread() {
        Leave();
        thread_.Join();
    }
    ParkedThread(const ParkedThread&) = delete;
    ParkedThread& operator=(const ParkedThread&) = delete;

    long Id() {
        EXPECT_TRUE(WaitUntil([this] { return id_ != 0; }));
        return id_;
    }
    bool Returned() const { return returned_; }
    [[nodiscard]] bool WaitReturned() {
        return WaitUntil([this] { return returned_.load(); });
    }

private:
    void Leave() {
        {
            std::scoped_lock lock(mutex_);
            leaving_ = true;
        }
        leave_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable leave_;
    bool leaving_ = false;
    std::atomic<long> id_{0};
    std::atomic<bool> returned_{false};
    ClientThread thread_;  // last: it starts once the rest exists
};

class LoginEndTest : public SettingsFixture {
protected:
    ~LoginEndTest() override { EndRow(); }
    void SetUp() override {
        if (!ThreadStatesVisible()) GTEST_SKIP() << "a thread's state cannot be seen here";
    }

    // A newly loaded plugin, signed in with a token that expires
    // `expiresInSeconds` from now, with nothing out; its login is watched.
    void SignedIn(std::int64_t expiresInSeconds = 3600) {
        LoadSignedIn(expiresInSeconds);
        host.DropPending();
        host.ClearRecords();
        sends.Watch(plugin->spotify);
    }

    // The browser's redirect of this plugin's own login; `page` gets what the
    // browser was shown.
    void Redirect(const std::string& query) {
        const std::string url = plugin->spotify->NewAuthorizeUrl();
        SpotifyAPITestPeer::RunAuthServer(*plugin->spotify);
        ASSERT_TRUE(WaitUntil([&] { return plugin->spotify->authServer.is_running(); }));
        page = std::async(std::launch::async, [url, query] {
            return BrowserPage("/callback?state=" + url.substr(url.find("&state=") + 7) + query);
        });
    }

    // Lets every thread of the row go and end: the held send, the browser, the
    // server and the plugin's threads (which may sleep on the driven clock).
    void EndRow() {
        sends.Release();
        sender.reset();
        if (page.valid()) page.wait_for(std::chrono::seconds(kClientSocketTimeoutMs / 1000 + 5));
        if (plugin && plugin->spotify) plugin->spotify->StopAuthServer();
        JoinPluginThreadsTicking(clock);
        page = {};
    }

    // Makes the next send call stop inside while `body` runs on a thread of
    // its own, and returns once it has.
    void HoldTheSendOf(const char* name, std::function<void()> body) {
        sends.HoldNext();
        sender.emplace(name, std::move(body));
        ASSERT_TRUE(sends.WaitUntilHeld()) << name << " sent nothing";
    }
    // The tick's poll of a newly signed-in plugin, held inside the send call.
    // A newly signed-in plugin whose next frame's tick polls.
    void ReadyTheTicksPoll() {
        // The tick's pacing is the process's, while each case's clock starts
        // anew: the clock is put past the last poll an earlier case made.
        static std::int64_t lastPoll = 0;
        if (SteadyNowNs() < lastPoll) clock.Advance(lastPoll - SteadyNowNs());
        SignedIn();
        // An authorised frame, and a second later the tick polls.
        clock.AdvanceSeconds(1);
        host.RunDrawables();
        clock.AdvanceSeconds(1);
        lastPoll = SteadyNowNs();
    }
    // The tick's poll of a newly signed-in plugin, held inside the send call.
    void HoldTheTicksPoll() {
        ReadyTheTicksPoll();
        HoldTheSendOf("the tick", [this] { host.RunDrawables(); });
    }
    // `end` on a thread of its own while a send call is held: it must neither
    // return nor pass `notYet` before the call has; then the call is let go.
    void EndWhileTheSendIsHeld(const char* name, const std::function<void()>& end,
                               const std::function<void()>& notYet = {}) {
        ParkedThread ending(name, end);
        // A case that fails here lets the send go before the end is joined.
        const struct ReleaseFirst {
            SendGate& sends;
            ~ReleaseFirst() { sends.Release(); }
        } releaseFirst{sends};
        // Asleep: waiting for the send call, or returned already.
        ASSERT_TRUE(WaitUntilAsleep(ending.Id()));
        EXPECT_FALSE(ending.Returned()) << "the end returned while a send call was under way";
        if (notYet) notYet();
        sends.Release();
        ASSERT_TRUE(ending.WaitReturned());
    }

    // "Disconnect Spotify" pressed and released on the settings tab, each
    // of the three frames drawn on the calling thread.
    void ClickDisconnect() {
        auto frame = [&](ImVec2 mouse, bool down) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(1280, 2000);
            io.MousePos = mouse;
            io.MouseDown[0] = down;
            const std::vector<DrawnVertex> drawn = DrawnVertices(DrawSettingsTab());
            return DrawnTexts(drawn, ImGui::GetFont());
        };
        ImVec2 button(-100, -100);
        for (const DrawnText& text : frame(button, false))
            if (text.text == "Disconnect Spotify")
                button = ImVec2(text.origin.x + text.width * 0.5f, text.origin.y + text.size * 0.5f);
        ASSERT_GE(button.x, 0.0f) << "no \"Disconnect Spotify\" on the settings tab";
        frame(button, true);
        frame(button, false);
    }

    std::string RecordText() {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        const SpotifyAPI& c = *plugin->spotify;
        return fmt::format("{} / {} / {} / signed in {} / {} {} {}", c.trackTitle, c.artists, c.progressMs,
                           c.authenticated, c.accessToken, c.refreshToken, c.tokenExpiry);
    }
    std::string FileState() {
        if (!std::filesystem::exists(SettingsFile())) return "<none>";
        return std::to_string(std::filesystem::last_write_time(SettingsFile()).time_since_epoch().count()) + "\n" +
               ReadSettings();
    }

    ManualClock clock;
    SendGate sends{host};
    // The thread whose send is held, when the test made it.
    std::optional<ParkedThread> sender;
    std::future<std::string> page;
};

// Every path that sends, its send held inside the host's call, against both
// ends, each on a thread of its own. The end waits for the call (never for
// its answer); the answer then starts nothing.
TEST_F(LoginEndTest, AnEndWaitsForASendCallUnderWayAndItsAnswerStartsNothing) {
    const struct {
        const char* name;
        std::function<void()> reach;  // leaves a send of the path held
        std::string answer;
    } paths[] = {
        {"the tick's poll", [&] { HoldTheTicksPoll(); }, kTrack},
        {"the poll repeated after a refresh",
         [&] {
             SignedIn();
             SpotifyAPITestPeer::Poll(*plugin->spotify, sends.Login());
             host.CompleteNext(401, "");
             ASSERT_EQ(host.PendingHttpCount(), 1u) << "no refresh after the 401";
             HoldTheSendOf("the refresh's answer", [&] { host.CompleteNext(200, kTokens); });
         },
         kTrack},
        {"the refresh",
         [&] {
             SignedIn(-1);
             HoldTheSendOf("a poll of an expired token",
                      [&] { SpotifyAPITestPeer::Poll(*plugin->spotify, sends.Login()); });
         },
         kTokens},
        {"the redirect's follow-up poll",
         [&] {
             SignedIn();
             ASSERT_NO_FATAL_FAILURE(Redirect("&code=c"));
             ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
             host.CompleteNext(200, kTokens);
             ASSERT_EQ(page.get(), "Spotify Authorization Complete! You can close this page.");
             ASSERT_TRUE(clock.WaitForSleepers(1));
             sends.HoldNext();
             clock.AdvanceMs(100);
             ASSERT_TRUE(sends.WaitUntilHeld()) << "the follow-up sent nothing";
         },
         kTrack},
        {"the code exchange",
         [&] {
             SignedIn();
             sends.HoldNext();
             ASSERT_NO_FATAL_FAILURE(Redirect("&code=c"));
             ASSERT_TRUE(sends.WaitUntilHeld()) << "the redirect sent no exchange";
         },
         kTokens},
    };
    const struct {
        const char* name;
        std::function<void()> make;
        bool forgetsSession;
    } ends[] = {
        {"Disconnect Spotify", [&] { ClickDisconnect(); }, true},
        {"onUnload", [&] { plugin->onUnload(); }, false},
    };
    for (const auto& path : paths) {
        for (const auto& end : ends) {
            SCOPED_TRACE(std::string(path.name) + ", " + end.name);
            ASSERT_NO_FATAL_FAILURE(path.reach());
            ASSERT_NO_FATAL_FAILURE(EndWhileTheSendIsHeld(end.name, end.make));
            sender.reset();
            if (page.valid()) page.get();
            WaitForWriter();
            const std::string record = RecordText();
            const std::string file = FileState();
            host.ClearRecords();
            ASSERT_GT(host.PendingHttpCount(), 0u);
            host.CompleteAt(host.PendingHttpCount() - 1, 200, path.answer);
            WaitForWriter();
            EXPECT_EQ(host.HttpCalls().size(), 0u) << "the answer sent more for the ended login";
            EXPECT_EQ(FileState(), file);
            // The unload keeps the tokens: a refresh's answer may still store its own.
            if (end.forgetsSession) {
                EXPECT_EQ(RecordText(), record);
            }
            EXPECT_EQ(sends.Faults(), std::vector<std::string>{});
            EndRow();
        }
    }
}

// An end that lands in the tick after its check of the login (the tick reads
// the clock then) ends the tick's poll unsent and the record stays as the end
// left it.
TEST_F(LoginEndTest, AnEndAfterTheTicksCheckEndsItsPollUnsent) {
    const struct {
        const char* name;
        std::function<void()> make;
    } ends[] = {
        {"Disconnect Spotify", [&] { ClickDisconnect(); }},
        {"onUnload", [&] { plugin->onUnload(); }},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        ASSERT_NO_FATAL_FAILURE(ReadyTheTicksPoll());
        const std::shared_ptr<ThreadHold> afterTheCheck = clock.HoldNextSteadyRead();
        sender.emplace("the tick", [this] { host.RunDrawables(); });
        ASSERT_TRUE(afterTheCheck->WaitReached());
        ASSERT_NO_FATAL_FAILURE(end.make());
        WaitForWriter();
        const std::string record = RecordText();
        host.ClearRecords();
        afterTheCheck->Release();
        ASSERT_TRUE(sender->WaitReturned());
        sender.reset();
        EXPECT_EQ(host.HttpCalls().size(), 0u) << "the tick polled for the ended login";
        EXPECT_EQ(RecordText(), record);
        EXPECT_EQ(sends.Faults(), std::vector<std::string>{});
        EndRow();
    }
}

// New tokens end what was sent with the old ones, as an end does: their store
// waits for a send call of the old ones under way, whose answer is then
// dropped.
TEST_F(LoginEndTest, NewTokensWaitForASendCallOfTheOldOnes) {
    const struct {
        const char* name;
        void (*store)(SpotifyAPI&, std::uint64_t, const std::string&);
    } replies[] = {
        {"a new login's tokens", &SpotifyAPITestPeer::ExchangeAnswer},
        {"a refresh's new tokens", &SpotifyAPITestPeer::RefreshAnswer},
    };
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.name);
        ASSERT_NO_FATAL_FAILURE(HoldTheTicksPoll());
        SpotifyAPI& api = *plugin->spotify;
        const std::string old = RecordText();
        ASSERT_NO_FATAL_FAILURE(EndWhileTheSendIsHeld(
            reply.name, [&, login = sends.Login()] { reply.store(api, login, kTokens); },
            [&] { EXPECT_EQ(RecordText(), old) << "stored while a send of the old tokens was under way"; }));
        sender.reset();
        WaitForWriter();
        const std::string record = RecordText();
        EXPECT_NE(record.find("access-5 refresh-5"), std::string::npos) << record;
        host.ClearRecords();
        host.CompleteAt(host.PendingHttpCount() - 1, 200, kTrack);
        EXPECT_EQ(RecordText(), record) << "the old tokens' answer was stored";
        EXPECT_EQ(host.HttpCalls().size(), 0u);
        EndRow();
    }
}

// Each kind of send started for a login whose end holds the gate: the send
// waits to check its login until the end is made, and then sends nothing.
TEST_F(LoginEndTest, ASendWaitingForAnEndChecksItsLoginAfterIt) {
    const struct {
        const char* name;
        void (*send)(SpotifyAPI&, std::uint64_t);
    } kinds[] = {
        {"a poll", &SpotifyAPITestPeer::Poll},
        {"a refresh", &SpotifyAPITestPeer::Refresh},
        {"a code exchange", &SpotifyAPITestPeer::Exchange},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        SignedIn();
        SpotifyAPI& api = *plugin->spotify;
        {
            std::unique_lock endUnderWay(SpotifyAPITestPeer::LoginGate(api));
            sender.emplace(kind.name, [&, login = sends.Login()] { kind.send(api, login); });
            // Asleep: waiting for the end, or returned already.
            ASSERT_TRUE(WaitUntilAsleep(sender->Id()));
            EXPECT_EQ(host.HttpCalls().size(), 0u) << "sent while an end of its login was under way";
            SpotifyAPITestPeer::EndLoginInRecord(api);
        }
        ASSERT_TRUE(sender->WaitReturned());
        sender.reset();
        EXPECT_EQ(host.HttpCalls().size(), 0u) << "sent after its login ended";
        EXPECT_EQ(sends.Faults(), std::vector<std::string>{});
        EndRow();
    }
}

}  // namespace
