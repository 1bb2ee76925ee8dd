// Unloading while work is still out: requests in flight, the follow-up thread
// of an authorisation asleep and the loopback server listening.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include "ClientTest.h"
#include "LoopbackBrowser.h"
#include "Melvory.h"

extern "C" void* getPlugin();
extern "C" void deleteMe();

namespace {

std::string FileState(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return "<none>";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return std::to_string(std::filesystem::last_write_time(path).time_since_epoch().count()) + "\n" + text.str();
}

class PluginUnloadTest : public ClientTest {
protected:
    void SetUp() override {
        auto* holder = static_cast<std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>*>(getPlugin());
        plugin = std::dynamic_pointer_cast<Melvory>(*holder);
        ASSERT_TRUE(plugin);
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->onLoad();
        api = plugin->spotify;
        GiveTokens("access-1", "refresh-1", 3600);
    }

    // Leaves an exchange, a refresh and a poll in flight, the follow-up thread
    // of a login asleep and the server still listening.
    // A login whose redirect came and whose page waits for the exchange.
    void StartLogin(std::future<std::string>& page) {
        const std::string url = api->NewAuthorizeUrl();
        SpotifyAPITestPeer::RunAuthServer(*api);
        ASSERT_TRUE(WaitUntil([&] { return api->authServer.is_running(); }));
        page = std::async(std::launch::async, [url] {
            return BrowserPage("/callback?code=c&state=" + url.substr(url.find("&state=") + 7));
        });
        ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
    }

    void StartWork() {
        std::future<std::string> page;
        ASSERT_NO_FATAL_FAILURE(StartLogin(page));
        host.CompleteNext(200, R"({"access_token":"access-5","refresh_token":"refresh-5","expires_in":3600})");
        ASSERT_EQ(page.get(), "Spotify Authorization Complete! You can close this page.");
        ASSERT_TRUE(clock.WaitForSleepers(1));
        SpotifyAPITestPeer::Exchange(*api, "c2");
        api->RefreshAccessToken({});
        SpotifyAPITestPeer::Poll(*api, true);
        ASSERT_EQ(host.PendingHttpCount(), 3u);
        ASSERT_TRUE(LoopbackPortAnswers());
    }

    void AnswerEverything() {
        while (host.PendingHttpCount() > 0) {
            const std::string url = host.HttpCalls()[host.HttpCalls().size() - host.PendingHttpCount()].request.url;
            if (url.find("/api/token") != std::string::npos)
                host.CompleteNext(200, R"({"access_token":"access-9","refresh_token":"refresh-9","expires_in":3600})");
            else
                host.CompleteNext(204, "");
        }
    }

    std::filesystem::path SettingsFile() { return host.DataFolder() / "Melvory" / "LatestSave.json"; }

    std::shared_ptr<Melvory> plugin;
};

TEST_F(PluginUnloadTest, NothingReachesThePluginAfterItIsReleased) {
    StartWork();
    plugin->onUnload();
    EXPECT_FALSE(LoopbackPortAnswers());
    EXPECT_FALSE(api->authServerRunning);
    const std::string fileAfterUnload = FileState(SettingsFile());

    std::weak_ptr<SpotifyAPI> client = api;
    api.reset();
    plugin.reset();
    deleteMe();
    EXPECT_TRUE(client.expired());
    const std::size_t logsBefore = host.Logs().size();

    AnswerEverything();
    clock.AdvanceMs(100);
    JoinPluginThreads();
    EXPECT_EQ(host.Logs().size(), logsBefore);
    EXPECT_EQ(FileState(SettingsFile()), fileAfterUnload);
}

TEST_F(PluginUnloadTest, TokenRepliesAfterUnloadChangeTheRecordButNoFile) {
    StartWork();
    plugin->onUnload();
    const std::string fileAfterUnload = FileState(SettingsFile());
    AnswerEverything();
    clock.AdvanceMs(100);
    JoinPluginThreads();
    EXPECT_EQ(Field(&SpotifyAPI::accessToken), "access-9");
    EXPECT_EQ(FileState(SettingsFile()), fileAfterUnload);
    plugin.reset();
    deleteMe();
}

// The unload ends a login still under way before its last save: the
// exchange's answer, coming after, neither signs in nor is lost on the way to
// the disk, and the page does not claim success.
TEST_F(PluginUnloadTest, AnExchangeAnsweringAfterTheUnloadIsDropped) {
    std::future<std::string> page;
    ASSERT_NO_FATAL_FAILURE(StartLogin(page));
    plugin->onUnload();
    EXPECT_EQ(page.get(), "Authorization failed. The plugin stopped waiting for the login; press Authenticate to try again.");
    const std::string fileAfterUnload = FileState(SettingsFile());
    host.CompleteNext(200, R"({"access_token":"access-5","refresh_token":"refresh-5","expires_in":3600})");
    EXPECT_EQ(Field(&SpotifyAPI::accessToken), "access-1");
    EXPECT_EQ(Field(&SpotifyAPI::refreshToken), "refresh-1");
    EXPECT_EQ(FileState(SettingsFile()), fileAfterUnload);
    EXPECT_TRUE(host.HasLog(
        "[Melvory/Info]: SpotifyAPI::ExchangeCode: The login ended before the service answered; its answer is dropped."));
    plugin.reset();
    deleteMe();
}

// The follow-up of a login that finished just before the unload: asleep at
// the unload, it wakes to find the plugin gone and sends nothing.
TEST_F(PluginUnloadTest, AFollowUpAsleepAtTheUnloadSendsNothing) {
    std::future<std::string> page;
    ASSERT_NO_FATAL_FAILURE(StartLogin(page));
    host.CompleteNext(200, R"({"access_token":"access-5","refresh_token":"refresh-5","expires_in":3600})");
    ASSERT_EQ(page.get(), "Spotify Authorization Complete! You can close this page.");
    ASSERT_TRUE(clock.WaitForSleepers(1));
    plugin->onUnload();
    host.ClearRecords();
    clock.AdvanceMs(100);
    JoinPluginThreads();
    EXPECT_EQ(host.HttpCalls().size(), 0u);
    EXPECT_EQ(host.Logs(), std::vector<std::string>{});
    plugin.reset();
    deleteMe();
}

// A poll that had to refresh first: the refresh answering after the unload
// stores its tokens, but the poll it was to repeat is not sent.
TEST_F(PluginUnloadTest, ARefreshAnsweringAfterTheUnloadPollsNoMore) {
    GiveTokens("access-1", "refresh-1", -1);
    SpotifyAPITestPeer::Poll(*api, true);
    ASSERT_EQ(host.PendingHttpCount(), 1u);
    plugin->onUnload();
    host.ClearRecords();
    host.CompleteNext(200, R"({"access_token":"access-9","expires_in":3600})");
    EXPECT_EQ(Field(&SpotifyAPI::accessToken), "access-9");
    EXPECT_EQ(host.HttpCalls().size(), 0u);
    EXPECT_EQ(host.PendingHttpCount(), 0u);
    plugin.reset();
    deleteMe();
}

// A token reply that took the saver just before the unload detached it: the
// unload waits for that save, so no thread writes the file once it returns.
TEST_F(PluginUnloadTest, ASaveUnderWayEndsBeforeTheUnloadReturns) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        std::scoped_lock lock(api->dataMutex);
        api->onTokensChanged = [saver = api->onTokensChanged, &entered, released] {
            entered.set_value();
            released.wait();
            saver();
        };
    }
    clock.AdvanceSeconds(31);
    api->RefreshAccessToken({});
    ASSERT_EQ(host.PendingHttpCount(), 1u);
    // Only the access token changes: one save.
    auto reply = std::async(std::launch::async,
                            [&] { host.CompleteNext(200, R"({"access_token":"access-2","expires_in":3600})"); });
    entered.get_future().wait();
    auto unload = std::async(std::launch::async, [&] { plugin->onUnload(); });
    EXPECT_EQ(unload.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the unload did not wait for the save under way";
    release.set_value();
    unload.get();
    auto saves = [&] {
        const auto logs = host.Logs();
        return std::count(logs.begin(), logs.end(), "[Melvory/Info]: Saved Settings!");
    };
    const auto savesAtReturn = saves();
    const std::string fileAtReturn = FileState(SettingsFile());
    reply.get();
    JoinPluginThreads();
    EXPECT_EQ(saves(), savesAtReturn);
    EXPECT_EQ(FileState(SettingsFile()), fileAtReturn);
    plugin.reset();
    deleteMe();
}

}  // namespace
