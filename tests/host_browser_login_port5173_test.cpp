// The login as a new user goes through it: "Authenticate" hands the authorise
// page to the stand-in host's browser opener, which starts a real headless
// Chromium (through an xdg-open of the test's own on PATH). The browser
// follows the fake service's authorise page to the plugin's loopback server,
// keeps its connections as browsers do, and the fake answers the token
// request late, as the real service does from far away. The plugin's waits
// run on the driven clock; only the browser takes real time.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "ClientTest.h"
#include "LocalService.h"
#include "LoopbackBrowser.h"
#include "Melvory.h"
#include "UrlOpener.h"
#include "bakkesmod/wrappers/UrlOpener.h"
#include "platform/Protect.h"

namespace {

constexpr const char* kTokenPath = "/api/token";
constexpr const char* kPlayingPath = "/v1/me/player/currently-playing";

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Waits in real time, bounded, for a file the browser writes.
bool WaitForFile(const std::filesystem::path& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class BrowserLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v chromium >/dev/null && command -v openssl >/dev/null"), 0)
            << "chromium and openssl are needed (scripts/setup.sh installs them)";
    }

    BrowserLoginTest() {
        SetProtectKeyFile(host.Root() / "protect.key");
        WriteBrowser();
        previousPath_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        setenv("PATH", (bin_.string() + ":" + previousPath_).c_str(), 1);
        host.urlOpener = [this](const std::string& url) { opened_ = OpenInSystemBrowser(url); };
        plugin = std::make_shared<Melvory>();
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->onLoad();
        std::scoped_lock lock(Api().dataMutex);
        Api().clientId = local.service.Config().clientId;
        Api().clientSecret = local.service.Config().clientSecret;
    }

    ~BrowserLoginTest() override {
        if (HasFailure()) {
            for (const std::string& line : host.Logs()) std::cerr << line << '\n';
            std::cerr << "chromium:\n" << ReadFile(bin_ / "chromium.log") << '\n';
        }
        plugin->onUnload();
        clock.AdvanceSeconds(1);
        JoinPluginThreads();
        plugin.reset();
        local.service.ReleaseSlowReplies();
        local.http.WaitForAll();
        setenv("PATH", previousPath_.c_str(), 1);
        globalCvarManager.reset();
        SetProtectKeyFile({});
    }

    // xdg-open as the test's browser: headless Chromium with the service's
    // names sent to the fake and only the fake's certificate let through. The
    // page it ends on goes to page.html, complete once it exists.
    void WriteBrowser() {
        bin_ = host.Root() / "bin";
        std::filesystem::create_directories(bin_);
        const std::string port = std::to_string(local.service.Port());
        std::ofstream script(bin_ / "xdg-open");
        script << "#!/bin/sh\n"
               << "dir='" << bin_.string() << "'\n"
               << "pin=$(openssl x509 -in '" << local.service.CertFile().string()
               << "' -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64)\n"
               << "sandbox=; [ \"$(id -u)\" -eq 0 ] && sandbox=--no-sandbox\n"
               << "chromium --headless=new $sandbox --user-data-dir=\"$dir/profile\" --no-first-run "
               << "--disable-gpu --disable-extensions --disable-background-networking "
               << "--host-resolver-rules='MAP accounts.spotify.com:443 127.0.0.1:" << port
               << ", MAP api.spotify.com:443 127.0.0.1:" << port << "' "
               << "--ignore-certificate-errors-spki-list=\"$pin\" "
               << "--dump-dom \"$1\" > \"$dir/page.tmp\" 2> \"$dir/chromium.log\"\n"
               << "mv \"$dir/page.tmp\" \"$dir/page.html\"\n";
        script.close();
        std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
    }

    SpotifyAPI& Api() { return *plugin->spotify; }

    // What the settings window does when "Authenticate" is pressed.
    void Authenticate() {
        pluginsdk::OpenUrlInBrowser(Api().NewAuthorizeUrl());
        SpotifyAPITestPeer::RunAuthServer(Api());
        plugin->SaveSettings();
    }

    void Tick() {
        host.RunDrawables();
        local.http.WaitForAll();
    }

    std::filesystem::path Page() const { return bin_ / "page.html"; }

    TestHost host;
    ManualClock clock;
    LocalService local{host};
    std::shared_ptr<Melvory> plugin;
    std::filesystem::path bin_;
    std::string previousPath_;
    bool opened_ = false;
};

TEST_F(BrowserLoginTest, ALateTokenReplyStillEndsSignedInAndTheFirstTokenIsRefreshed) {
    local.service.SetDefaultReply(fakeservice::TrackReply(fakeservice::SampleTrack(), 1000, true, 0));
    local.service.SetTokenReplyDelay(std::chrono::milliseconds(400));

    Authenticate();
    ASSERT_TRUE(opened_);
    ASSERT_TRUE(WaitForFile(Page(), std::chrono::seconds(60)));
    // The browser was answered only once the tokens were stored.
    const std::string page = ReadFile(Page());
    EXPECT_NE(page.find("<body>Spotify Authorization Complete! You can close this page.</body>"), std::string::npos)
        << page;
    ASSERT_EQ(local.service.Count(kTokenPath), 1u);
    EXPECT_EQ(local.service.Last(kTokenPath)->form.find("grant_type")->second, "authorization_code");
    const auto issued = local.service.LastIssued();
    {
        std::scoped_lock lock(Api().dataMutex);
        EXPECT_EQ(Api().accessToken, issued.accessToken);
        EXPECT_EQ(Api().refreshToken, issued.refreshToken);
    }

    // The follow-up: its stop does not wait on the browser's connections, its
    // poll comes after the exchange and finds the token.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    const auto stopStart = std::chrono::steady_clock::now();
    clock.AdvanceMs(100);
    JoinPluginThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, kStopLimit);
    local.http.WaitForAll();
    EXPECT_FALSE(Api().authServerRunning);
    EXPECT_EQ(local.service.Count(kPlayingPath), 1u);
    EXPECT_TRUE(Api().IsAuthorised());
    {
        std::scoped_lock lock(Api().dataMutex);
        EXPECT_EQ(Api().trackTitle, fakeservice::SampleTrack().name);
    }

    // An hour on, the first token has expired and is refreshed like any other.
    Tick();
    clock.AdvanceSeconds(3600);
    Tick();
    ASSERT_EQ(local.service.Count(kTokenPath), 2u);
    EXPECT_EQ(local.service.Last(kTokenPath)->form.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(local.service.Last(kTokenPath)->form.find("refresh_token")->second, issued.refreshToken);
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Successfully refreshed access token."));
    EXPECT_EQ(local.service.Count(kPlayingPath), 2u);
    EXPECT_TRUE(Api().IsAuthorised());
}

TEST_F(BrowserLoginTest, AWrongSecretEndsOnAPageThatSaysSo) {
    {
        std::scoped_lock lock(Api().dataMutex);
        Api().clientSecret = "not-the-secret";
    }
    local.service.SetTokenReplyDelay(std::chrono::milliseconds(200));
    Authenticate();
    ASSERT_TRUE(WaitForFile(Page(), std::chrono::seconds(60)));
    const std::string page = ReadFile(Page());
    EXPECT_NE(page.find("<body>Authorization failed. The service refused the client id or secret (invalid_client); "
                        "check both in the plugin's settings.</body>"),
              std::string::npos)
        << page;
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(100);
    JoinPluginThreads();
    EXPECT_FALSE(Api().IsAuthorised());
}

}  // namespace
