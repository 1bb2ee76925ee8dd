// The plugin against the local fake of the music service, end to end: real
// loopback HTTP and TLS through the curl backend, the browser stand-in, the
// plugin's own loopback server on port 5173, and the tick on a driven clock.
// The tick's pacing time lives as long as the process: CTest runs each case
// in a process of its own.
#include <fstream>
#include <iostream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ClientTest.h"
#include "LocalService.h"
#include "Melvory.h"
#include "platform/Protect.h"
#include "bakkesmod/wrappers/UrlOpener.h"

namespace {

using fakeservice::FakeSpotifyService;
namespace replies = fakeservice;

// The paths the fake counts for playback polls and for token requests.
constexpr const char* kPlayingPath = "/v1/me/player/currently-playing";
constexpr const char* kTokenPath = "/api/token";
// The full address of the token endpoint as the plugin sends it, which TokenRequestsSent matches
// on the host's records.
constexpr const char* kTokenUrl = "https://accounts.spotify.com/api/token";

// Reads the whole file as raw bytes, so the settings file can be searched for secrets exactly as
// written.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::filesystem::path Fixture(const char* name) { return std::filesystem::path(MELVORY_FIXTURES) / "service" / name; }

// Joins artist names with ", ", the form the client stores them in; {"A", "B"} gives "A, B".
std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A snapshot of the client's track fields, taken in one go by Current.
struct Record {
    std::string title;
    std::string artists;
    std::string cover;
    bool playing = false;
    bool local = false;
    std::int32_t progress = 0;
    std::int32_t duration = 0;
};

// Each test builds its own plugin on the test host, with the fake service and its HTTP backend in
// LocalService and a ManualClock the tests advance themselves. Members are built in declaration
// order, so local gets an already built host, and the destructor's body tears the plugin down
// before any member is destroyed.
class ClientEndToEndTest : public ::testing::Test {
protected:
    ClientEndToEndTest() {
        // Settings are protected with a key file kept in this test's host folder; the destructor
        // clears the setting again.
        SetProtectKeyFile(host.Root() / "protect.key");
        host.urlOpener = [this](const std::string& url) { page = local.Browser().OpenLater(url); };
        Load();
        // The client id and secret come from the fake's configuration, set after onLoad and under
        // dataMutex.
        std::scoped_lock lock(Api().dataMutex);
        Api().clientId = local.service.Config().clientId;
        Api().clientSecret = local.service.Config().clientSecret;
    }

    ~ClientEndToEndTest() override {
        // The plugin's own account of a failure (a port taken, say).
        if (HasFailure())
            for (const std::string& line : host.Logs()) std::cerr << line << '\n';
        // The order matters: the plugin is unloaded before its sleeping threads are woken and
        // joined, held replies are released only after the plugin is gone, and WaitForAll lets
        // every request end before the fake and the host are destroyed.
        Unload();
        // Follow-up threads sleep on the driven clock: wake them before it goes.
        clock.AdvanceSeconds(1);
        JoinPluginThreads();
        plugin.reset();
        local.service.ReleaseSlowReplies();
        local.http.WaitForAll();
        globalCvarManager.reset();
        SetProtectKeyFile({});
    }

    void Load() {
        // A fresh plugin with its own wrappers; onLoad can itself start requests, such as the
        // refresh of an expired token at start-up.
        plugin = std::make_shared<Melvory>();
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->onLoad();
        unloaded = false;
    }

    void Unload() {
        // unloaded keeps onUnload from running twice when a test calls Unload and the destructor
        // calls it again; it starts true, so nothing is unloaded before a Load.
        if (plugin && !unloaded) plugin->onUnload();
        unloaded = true;
    }

    // The plugin's client; usable only while plugin is set.
    SpotifyAPI& Api() { return *plugin->spotify; }

    // What the settings window does when "Authenticate" is pressed.
    void Authenticate() {
        // Opens the URL the client builds, then starts the loopback server on port 5173 and saves
        // the settings, all before any browser comes back.
        pluginsdk::OpenUrlInBrowser(Api().NewAuthorizeUrl());
        SpotifyAPITestPeer::RunAuthServer(Api());
        plugin->SaveSettings();
    }

    // The browser has come back to the loopback server; lets the exchange
    // finish, then the follow-up 100 ms later (its stop and its poll).
    fakeservice::BrowserStandIn::Visit FinishAuthorisation(int followUps = 1) {
        auto visit = page.get();
        local.http.WaitForAll();
        EXPECT_TRUE(clock.WaitForSleepers(followUps));
        clock.AdvanceMs(100);
        JoinPluginThreads();
        local.http.WaitForAll();
        return visit;
    }

    // Tokens from an earlier session, as the settings file would give them.
    FakeSpotifyService::Tokens GiveTokens(std::int64_t expiresInSeconds, bool authenticated = false) {
        // Seeds tokens the fake accepts. tokenExpiry counts clock ticks from the driven now: 3600
        // puts it an hour ahead, and a negative count, as with -1 and -60 below, puts it already
        // in the past.
        const auto tokens = local.service.SeedTokens();
        std::scoped_lock lock(Api().dataMutex);
        Api().accessToken = tokens.accessToken;
        Api().refreshToken = tokens.refreshToken;
        Api().tokenExpiry = clock.SystemNowTicks() + expiresInSeconds * ManualClock::kTicksPerSecond;
        Api().authenticated = authenticated;
        return tokens;
    }

    // One drawn frame, and everything it started (follow-ups included) answered.
    void Tick() {
        host.RunDrawables();
        local.http.WaitForAll();
    }
    // Frames are spaced on the driven clock, so four frames 250 ms apart make one second of
    // pacing.
    void TickAfterMs(std::int64_t ms) {
        clock.AdvanceMs(ms);
        Tick();
    }

    Record Current() {
        // Reads all fields under one hold of dataMutex, so a reply being stored cannot leave a mix
        // of two tracks in the snapshot.
        std::scoped_lock lock(Api().dataMutex);
        return Record{Api().trackTitle, Api().artists,   Api().albumCoverUrl, Api().isPlaying,
                      Api().isLocal,    Api().progressMs, Api().durationMs};
    }

    // Counts token requests as the plugin sent them through the host, not as the fake received
    // them, so requests made while the fake is down are counted too.
    std::size_t TokenRequestsSent() {
        std::size_t n = 0;
        for (const auto& call : host.HttpCalls()) n += call.request.url == kTokenUrl;
        return n;
    }

    std::filesystem::path SettingsFile() { return host.DataFolder() / "Melvory" / "LatestSave.json"; }

    // The client fields a fresh plugin reads back from the settings file.
    std::shared_ptr<SpotifyAPI> ReadBack() {
        // A second plugin that only runs LoadSettings, sharing the game wrapper and given an empty
        // client to fill, shows what a restart would read back.
        auto reader = std::make_shared<Melvory>();
        reader->gameWrapper = plugin->gameWrapper;
        reader->spotify = std::make_shared<SpotifyAPI>();
        reader->LoadSettings();
        return reader->spotify;
    }

    TestHost host;
    ManualClock clock;
    LocalService local{host};
    std::shared_ptr<Melvory> plugin;
    bool unloaded = true;
    std::future<fakeservice::BrowserStandIn::Visit> page;
};

TEST_F(ClientEndToEndTest, AuthenticatesThroughTheBrowserThenPollsOnceASecond) {
    const auto track = replies::SampleTrack();
    local.service.SetDefaultReply(replies::TrackReply(track, 61000, true, 1765843200000));
    // From far away the token reply takes longer than the follow-up's 100 ms.
    local.service.SetTokenReplyDelay(std::chrono::milliseconds(300));

    Authenticate();
    const auto visit = FinishAuthorisation();

    // The browser went to the service's authorise page and was sent back.
    ASSERT_EQ(visit.hops.size(), 2u);
    EXPECT_EQ(visit.hops[0].url.rfind("https://accounts.spotify.com/authorize?", 0), 0u);
    EXPECT_EQ(visit.hops[0].status, 302);
    EXPECT_EQ(visit.url.rfind("http://127.0.0.1:5173/callback?code=", 0), 0u);
    EXPECT_EQ(visit.status, 200);
    EXPECT_EQ(visit.body, "Spotify Authorization Complete! You can close this page.");
    EXPECT_EQ(visit.contentType.rfind("text/html", 0), 0u);
    // The state the client sent to the authorise page must come back on the callback.
    const std::string sentState = local.service.Last("/authorize")->query.find("state")->second;
    EXPECT_NE(visit.url.find("&state=" + sentState), std::string::npos);

    // One exchange, its form values percent-encoded (the fake rejects others).
    ASSERT_EQ(local.service.Count(kTokenPath), 1u);
    const auto exchange = *local.service.Last(kTokenPath);
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.form.find("grant_type")->second, "authorization_code");
    EXPECT_EQ(exchange.form.find("redirect_uri")->second, "http://127.0.0.1:5173/callback");
    EXPECT_EQ(exchange.form.find("client_secret")->second, local.service.Config().clientSecret);
    EXPECT_EQ(exchange.headers.find("Content-Type")->second, "application/x-www-form-urlencoded");

    const auto issued = local.service.LastIssued();
    {
        std::scoped_lock lock(Api().dataMutex);
        EXPECT_EQ(Api().accessToken, issued.accessToken);
        EXPECT_EQ(Api().refreshToken, issued.refreshToken);
        EXPECT_EQ(Api().tokenType, "Bearer");
        // The expiry was stamped when the exchange was answered, before FinishAuthorisation added
        // 100 ms; at 10'000 ticks a millisecond, that is 100 * 10'000 ticks before now, plus an
        // hour.
        EXPECT_EQ(Api().tokenExpiry, clock.SystemNowTicks() - 100 * 10'000 + 3600 * ManualClock::kTicksPerSecond);
    }
    EXPECT_TRUE(host.HasLog("[Melvory/Warning]: Shutting down Auth Server"));

    // Saved, and protected: nothing secret in clear, all of it read back.
    const std::string saved = ReadFile(SettingsFile());
    EXPECT_EQ(saved.find(issued.accessToken), std::string::npos);
    EXPECT_EQ(saved.find(issued.refreshToken), std::string::npos);
    EXPECT_EQ(saved.find(local.service.Config().clientSecret), std::string::npos);
    const auto back = ReadBack();
    EXPECT_EQ(back->accessToken, issued.accessToken);
    EXPECT_EQ(back->refreshToken, issued.refreshToken);
    EXPECT_EQ(back->clientSecret, local.service.Config().clientSecret);

    // The follow-up's poll found the tokens and filled the record.
    EXPECT_EQ(local.service.Count(kPlayingPath), 1u);
    EXPECT_EQ(local.service.Last(kPlayingPath)->headers.find("Authorization")->second,
              "Bearer " + issued.accessToken);
    const Record record = Current();
    EXPECT_EQ(record.title, track.name);
    EXPECT_EQ(record.artists, Joined(track.artists));
    EXPECT_EQ(record.cover, track.images[0]);
    EXPECT_TRUE(record.playing);
    EXPECT_EQ(record.progress, 61000);
    EXPECT_EQ(record.duration, track.durationMs);

    // The tick: the first authorised frame starts the pacing, then one poll a
    // second however many frames are drawn.
    Tick();
    // Twelve frames 250 ms apart cover 3 s after the pacing began: three paced polls on top of the
    // follow-up's one make 4.
    for (int frame = 0; frame < 12; ++frame) TickAfterMs(250);
    EXPECT_EQ(local.service.Count(kPlayingPath), 4u);

    // The first token is refreshed when it expires, like every later one.
    clock.AdvanceSeconds(3600);
    Tick();
    // The expired token is refreshed with the refresh token from the exchange, and the same
    // frame's poll still goes out after it, the fifth.
    ASSERT_EQ(local.service.Count(kTokenPath), 2u);
    EXPECT_EQ(local.service.Last(kTokenPath)->form.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(local.service.Last(kTokenPath)->form.find("refresh_token")->second, issued.refreshToken);
    EXPECT_EQ(local.service.Count(kPlayingPath), 5u);
    EXPECT_TRUE(Api().IsAuthorised());

    // The loopback server is closed again.
    fakeservice::BrowserStandIn late(local.service);
    // With no patience, a closed port fails at once with status 0 instead of waiting.
    late.SetPatience(std::chrono::milliseconds(0));
    EXPECT_EQ(late.Open("http://127.0.0.1:5173/callback?code=x").status, 0);
}

TEST_F(ClientEndToEndTest, ACallbackWithoutOurStateIsIgnoredAndTheRealOneCompletes) {
    host.urlOpener = nullptr;  // the test plays the browser itself
    Authenticate();
    fakeservice::BrowserStandIn browser(local.service);
    // A state the client never sent: the page fails and the server keeps listening for the real
    // callback.
    const auto forged = browser.Open("http://127.0.0.1:5173/callback?code=forged&state=00112233");
    EXPECT_EQ(forged.body, "Authorization failed.");
    EXPECT_TRUE(Api().authServerRunning);
    // The last opened URL is the authorise page; following it goes through the fake and back to
    // the callback with the right state.
    const auto real = browser.Open(host.OpenedUrls().back());
    EXPECT_EQ(real.body, "Spotify Authorization Complete! You can close this page.");
    local.http.WaitForAll();
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(100);
    JoinPluginThreads();
    local.http.WaitForAll();

    ASSERT_EQ(local.service.Count(kTokenPath), 1u);
    // The one exchange used the real code, so the forged callback sent nothing to the fake.
    EXPECT_NE(local.service.Last(kTokenPath)->form.find("code")->second, "forged");
    EXPECT_TRUE(Api().IsAuthorised());
}

// The user pressed "Authenticate" again before the first browser came back;
// either browser may come back first.
TEST_F(ClientEndToEndTest, AfterTwoPressesEitherBrowserCompletesTheLogin) {
    host.urlOpener = nullptr;  // the test plays both browsers itself
    local.service.SetTokenReplyDelay(std::chrono::milliseconds(200));
    Authenticate();
    Authenticate();
    ASSERT_EQ(host.OpenedUrls().size(), 2u);
    EXPECT_NE(host.OpenedUrls()[0], host.OpenedUrls()[1]);
    // Only the first press's browser comes back, and its state must still be accepted although a
    // second press followed it.
    const auto visit = local.Browser().Open(host.OpenedUrls()[0]);
    EXPECT_EQ(visit.body, "Spotify Authorization Complete! You can close this page.");
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(100);
    JoinPluginThreads();
    local.http.WaitForAll();
    EXPECT_TRUE(Api().IsAuthorised());
    // The completed login closes the server, and its one follow-up polls once.
    EXPECT_FALSE(Api().authServerRunning);
    EXPECT_EQ(local.service.Count(kPlayingPath), 1u);
}

TEST_F(ClientEndToEndTest, AWrongSecretFailsThePageAndTheLogin) {
    {
        std::scoped_lock lock(Api().dataMutex);
        // A secret the fake rejects, set under the lock like the constructor's.
        Api().clientSecret = "not-the-secret";
    }
    local.service.SetTokenReplyDelay(std::chrono::milliseconds(200));
    Authenticate();
    const auto visit = FinishAuthorisation();
    EXPECT_EQ(visit.body,
              "Authorization failed. The service refused the client id or secret (invalid_client); check both in the "
              "plugin's settings.");
    // The page must not echo the secret that was tried.
    EXPECT_EQ(visit.body.find("not-the-secret"), std::string::npos);
    EXPECT_TRUE(host.HasLog("[Melvory/Error]: SpotifyAPI::ExchangeCode: Request failed with status 400: "
                            R"({"error":"invalid_client","error_description":"Invalid client secret"})"));
    EXPECT_FALSE(Api().IsAuthorised());
    EXPECT_EQ(Current().title, "Auth Required");
}

TEST_F(ClientEndToEndTest, RefusedConsentLeavesThePluginUnauthorised) {
    local.service.RefuseConsent(true);
    Authenticate();
    const auto visit = FinishAuthorisation();
    // The callback's query starts with the error the fake sent back.
    EXPECT_EQ(visit.url.find("error=access_denied"), visit.url.find('?') + 1);
    EXPECT_EQ(visit.body,
              "Authorization failed. Access was not granted on the service's page (access_denied); press "
              "Authenticate and choose Agree to sign in.");
    // With no code, neither an exchange nor a poll is attempted.
    EXPECT_EQ(local.service.Count(kTokenPath), 0u);
    EXPECT_EQ(local.service.Count(kPlayingPath), 0u);
    EXPECT_FALSE(Api().IsAuthorised());
    const Record record = Current();
    EXPECT_EQ(record.title, "Auth Required");
    EXPECT_EQ(record.artists, "Missing refresh token");
}

TEST_F(ClientEndToEndTest, AnExpiredTokenIsRefreshedAndThePollRepeated) {
    const auto track = replies::SampleTrack();
    local.service.SetDefaultReply(replies::TrackReply(track, 1000, true, 0));
    // Each refresh issues a new refresh token too, so the test can tell which one was stored.
    local.service.SetRefreshRotates(true);
    const auto old = GiveTokens(3600, true);
    // The first frame starts the pacing; the one a second later polls.
    Tick();
    TickAfterMs(1000);
    ASSERT_EQ(local.service.Count(kPlayingPath), 1u);

    // An hour on, the token given above has expired, and the next frame refreshes before it polls.
    clock.AdvanceSeconds(3600);
    Tick();
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: SpotifyAPI: Access token expired or missing, refreshing..."));
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Successfully refreshed access token."));
    ASSERT_EQ(local.service.Count(kTokenPath), 1u);
    const auto refresh = *local.service.Last(kTokenPath);
    EXPECT_EQ(refresh.form.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(refresh.form.find("refresh_token")->second, old.refreshToken);
    // The follow-up poll went out with the new token.
    EXPECT_EQ(local.service.Count(kPlayingPath), 2u);
    const auto renewed = local.service.LastIssued();
    EXPECT_EQ(local.service.Last(kPlayingPath)->headers.find("Authorization")->second,
              "Bearer " + renewed.accessToken);
    EXPECT_EQ(Current().title, track.name);
    // The rotated refresh token reached the settings file.
    EXPECT_EQ(ReadBack()->refreshToken, renewed.refreshToken);

    // Five more paced seconds give five more polls and no further refresh, since the new token is
    // still valid.
    for (int second = 0; second < 5; ++second) TickAfterMs(1000);
    EXPECT_EQ(local.service.Count(kPlayingPath), 7u);
    EXPECT_EQ(local.service.Count(kTokenPath), 1u);
}

TEST_F(ClientEndToEndTest, RefreshesAtMostOnceEvery30SecondsHoweverOftenTheTickAsks) {
    local.service.SetDefaultReply(replies::TrackReply(replies::SampleTrack(), 1000, true, 0));
    GiveTokens(-1, true);  // expired while still marked authorised
    // Answers without a verdict: the tick keeps asking, paced by the refresh.
    local.service.QueueTokenReply(replies::ServerError());
    local.service.QueueTokenReply(replies::ServerError());

    Tick();
    std::size_t most = 0;
    // 244 frames of 250 ms cover 61 s; seconds counts the whole seconds since the first Tick.
    for (int frame = 1; frame <= 4 * 61; ++frame) {
        TickAfterMs(250);
        const std::int64_t seconds = frame / 4;
        // Admissions at 1 s (the first poll), 31 s and 61 s.
        const std::size_t allowed = seconds < 1 ? 0 : static_cast<std::size_t>((seconds - 1) / 30 + 1);
        most = TokenRequestsSent();
        ASSERT_LE(most, allowed) << "at " << frame * 250 << " ms";
    }
    // Two queued errors and then the default reply: the third refresh, at 61 s, succeeds, so the
    // plugin is authorised and has stored the track.
    EXPECT_EQ(most, 3u);
    EXPECT_TRUE(Api().IsAuthorised());
    EXPECT_EQ(Current().title, replies::SampleTrack().name);
}

TEST_F(ClientEndToEndTest, UnauthorisedOrForbiddenRefreshesOnceAndRetriesOnce) {
    const auto track = replies::SampleTrack();
    local.service.SetDefaultReply(replies::TrackReply(track, 1000, true, 0));
    GiveTokens(24 * 3600);
    // Starts the pacing; the token stays valid through all the cases.
    Tick();
    struct {
        const char* name;
        bool revoke;  // the fake itself refuses the stored token
        std::vector<replies::Reply> script;
        const char* title;
        const char* artists;
        const char* warning;
    } cases[] = {
        {"revoked token", true, {}, track.name.c_str(), nullptr,
         "[Melvory/Warning]: SpotifyAPI: Received 401, refreshing token and retrying once..."},
        {"403 once", false, {replies::Forbidden()}, track.name.c_str(), nullptr,
         "[Melvory/Warning]: SpotifyAPI: Received 403, refreshing token and retrying once..."},
        {"401 twice", false, {replies::Unauthorized(), replies::Unauthorized()}, "Bad OAuth request", "Code: 401",
         nullptr},
        {"403 twice", false, {replies::Forbidden(), replies::Forbidden()}, "Bad OAuth request", "Code: 403", nullptr},
    };
    // Cases share the plugin and run in order, each from cleared records; one frame must then give
    // two polls and one refresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock.AdvanceSeconds(31);  // past the refresh's 30 s rule
        host.ClearRecords();
        const std::size_t polls = local.service.Count(kPlayingPath);
        const std::size_t refreshes = local.service.Count(kTokenPath);
        if (c.revoke) local.service.RevokeAccessTokens();
        for (const auto& reply : c.script) local.service.Queue(reply);
        Tick();
        EXPECT_EQ(local.service.Count(kPlayingPath), polls + 2);
        EXPECT_EQ(local.service.Count(kTokenPath), refreshes + 1);
        // A single refusal is retried after the refresh and the retry stores the track; a second
        // refusal stores the failure with its code.
        EXPECT_EQ(Current().title, c.title);
        if (c.artists != nullptr) {
            EXPECT_EQ(Current().artists, c.artists);
        }
        if (c.warning != nullptr) {
            EXPECT_TRUE(host.HasLog(c.warning));
        }
    }
}

TEST_F(ClientEndToEndTest, StoresEachReplyByItsStatus) {
    const auto before = replies::SecondTrack();
    const auto track = replies::SampleTrack();
    const auto localTrack = replies::LocalTrack();
    const auto recordedFile = Fixture("pyspot-current_playing_track.json");
    const auto recorded = nlohmann::json::parse(ReadFile(recordedFile));
    GiveTokens(24 * 3600);
    Tick();

    const char* const kKeep = nullptr;  // the previous track's text stays
    struct {
        const char* name;
        replies::Reply reply;
        const char* title;
        const char* artists;
        std::string cover;
        bool playing;
        std::int32_t duration;  // -1: not looked at
        const char* log;        // an Info line the reply must cause, or nullptr
    } cases[] = {
        {"nothing playing", replies::NothingPlaying(), "Not Playing", "Not Playing", "", false, 0, nullptr},
        {"paused track", replies::TrackReply(track, 62000, false, 0), track.name.c_str(), "Lil Nas X, Billy Ray Cyrus, Young Thug",
         track.images[0], false, track.durationMs, nullptr},
        {"local file", replies::TrackReply(localTrack, 1000, true, 0), localTrack.name.c_str(),
         localTrack.artists[0].c_str(), "", true, localTrack.durationMs, nullptr},
        {"ad or episode without item", replies::ItemlessReply("ad", 3000, 0), "Not Playing", "Not Playing", "", false,
         0, nullptr},
        {"episode item without is_local", replies::EpisodeReply(5000, 0), kKeep, kKeep, "", true, -1,
         "[Melvory/Info]: Code: 200"},
        {"rate limited", replies::RateLimited(3), "Rate Limited", "Code: 429", "", true, -1, nullptr},
        {"server error", replies::ServerError(), kKeep, kKeep, "", true, -1, "[Melvory/Info]: Code: 500"},
        {"malformed body", replies::Malformed(), kKeep, kKeep, "", true, -1, "[Melvory/Info]: Code: 200"},
        {"recorded track reply", replies::FromFile(recordedFile), "Witte Was", "Goldband",
         recorded["item"]["album"]["images"][0]["url"], true, recorded["item"]["duration_ms"], nullptr},
        {"recorded local file", replies::FromFile(Fixture("pyspot-playback_4.json")), "Coachella 2023",
         "Four Tet x Fred again.. x Skrillex", "", true, 5432000, nullptr},
        // A recorded item without "is_local" (an episode) takes the failure path.
        {"recorded episode", replies::FromFile(Fixture("swaj-GetUsersCurrentlyPlayingTrackRequest_Episode.json")),
         kKeep, kKeep, "", true, -1, "[Melvory/Info]: Code: 200"},
        {"recorded rate limit", replies::FromFile(Fixture("pyspot-rate_limit.json"), 429), "Rate Limited",
         "Code: 429", "", true, -1, nullptr},
    };
    // Each case first stores the other track, so the kKeep cases can show the old text survived,
    // and clears the records before its own reply.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        local.service.Queue(replies::TrackReply(before, 1000, true, 0));
        TickAfterMs(1000);
        ASSERT_EQ(Current().title, before.name);
        host.ClearRecords();
        local.service.Queue(c.reply);
        TickAfterMs(1000);
        const Record record = Current();
        EXPECT_EQ(record.title, c.title != kKeep ? c.title : before.name);
        EXPECT_EQ(record.artists, c.artists != kKeep ? c.artists : Joined(before.artists));
        // The cover is expected empty in every failing case, even where the text is kept.
        EXPECT_EQ(record.cover, c.cover);
        EXPECT_EQ(record.playing, c.playing);
        if (c.duration >= 0) {
            EXPECT_EQ(record.duration, c.duration);
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(host.HasLog(c.log));
        }
        // Without an expected line, the reply must log nothing at all.
        if (c.log == nullptr) {
            EXPECT_TRUE(host.Logs().empty()) << host.Logs().front();
        }
    }
    // The rate-limit case ends the list and leaves the record marked playing.
    EXPECT_TRUE(Current().playing);
}

TEST_F(ClientEndToEndTest, TheServiceDownGivesStatusZeroThenPollingResumes) {
    const auto track = replies::SampleTrack();
    local.service.SetDefaultReply(replies::TrackReply(track, 1000, true, 0));
    GiveTokens(24 * 3600);
    Tick();
    TickAfterMs(1000);
    ASSERT_EQ(Current().title, track.name);

    // While the fake is down the request gets status 0: the title stays and the cover is cleared.
    local.service.SetDown(true);
    TickAfterMs(1000);
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Code: 0"));
    EXPECT_EQ(Current().title, track.name);
    EXPECT_EQ(Current().cover, "");

    // Back up, the next paced poll restores the cover.
    local.service.SetDown(false);
    TickAfterMs(1000);
    EXPECT_EQ(Current().cover, track.images[0]);
}

TEST_F(ClientEndToEndTest, ARefreshWithoutAnswerAtStartUpIsTriedAgainWhenTheServiceReturns) {
    const auto track = replies::SampleTrack();
    local.service.SetDefaultReply(replies::TrackReply(track, 1000, true, 0));
    // Expired a minute ago and then saved, so the next Load starts with an expired token.
    GiveTokens(-60);
    plugin->SaveSettings();
    Unload();

    // The next start finds the token expired while the service cannot be reached.
    local.service.SetDown(true);
    // Load itself sends one refresh, which cannot reach the fake.
    Load();
    local.http.WaitForAll();
    EXPECT_EQ(TokenRequestsSent(), 1u);
    EXPECT_FALSE(Api().IsAuthorised());

    for (int frame = 0; frame < 20; ++frame) TickAfterMs(1000);
    EXPECT_EQ(TokenRequestsSent(), 1u);  // the 30 s rule holds the retry back
    local.service.SetDown(false);
    // Ten more seconds pass the 30 s since the first attempt: the second refresh succeeds and
    // polling follows.
    for (int frame = 0; frame < 10; ++frame) TickAfterMs(1000);
    EXPECT_EQ(TokenRequestsSent(), 2u);
    EXPECT_TRUE(Api().IsAuthorised());
    EXPECT_EQ(Current().title, track.name);
    EXPECT_GE(local.service.Count(kPlayingPath), 1u);
}

TEST_F(ClientEndToEndTest, OverlappingPollsAreAppliedInTheOrderTheirRepliesArrive) {
    const auto older = replies::SampleTrack();
    const auto newer = replies::SecondTrack();
    GiveTokens(24 * 3600);
    Tick();
    replies::Reply slow = replies::TrackReply(older, 1000, true, 0);
    slow.delay = std::chrono::hours(1);  // held until released
    local.service.Queue(slow);
    local.service.Queue(replies::TrackReply(newer, 2000, true, 0));

    clock.AdvanceMs(1000);
    host.RunDrawables();
    // WaitForCount confirms the fake got the first poll before the clock moves on for the second.
    ASSERT_TRUE(local.service.WaitForCount(kPlayingPath, 1));
    clock.AdvanceMs(1000);
    host.RunDrawables();  // the tick does not wait for the first reply
    ASSERT_TRUE(local.service.WaitForCount(kPlayingPath, 2));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits, at most 10 s of real time, until the newer reply has been stored and only the held
    // one is in flight.
    while (local.http.InFlight() > 1 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Current().title, newer.name);

    // The older reply arrives last and is stored last.
    local.service.ReleaseSlowReplies();
    local.http.WaitForAll();
    // Replies are stored in the order they arrive: the older one, arriving last, wins, progress
    // included.
    EXPECT_EQ(Current().title, older.name);
    EXPECT_EQ(Current().progress, 1000);
}

TEST_F(ClientEndToEndTest, UnloadingWithWorkInFlightWritesNoSettingsAfterward) {
    GiveTokens(24 * 3600);
    Tick();
    replies::Reply slowPoll = replies::NothingPlaying();
    slowPoll.delay = std::chrono::hours(1);
    // A poll and a token exchange are both held until released, so the plugin is unloaded with
    // both still in flight.
    local.service.Queue(slowPoll);
    replies::Reply slowExchange = replies::FromFile(Fixture("swaj-AuthorizationCode.json"));
    slowExchange.delay = std::chrono::hours(1);
    local.service.QueueTokenReply(slowExchange);

    clock.AdvanceMs(1000);
    host.RunDrawables();
    ASSERT_TRUE(local.service.WaitForCount(kPlayingPath, 1));
    Authenticate();
    ASSERT_TRUE(local.service.WaitForCount(kTokenPath, 1));
    clock.AdvanceSeconds(10);  // the page stops waiting for the exchange
    EXPECT_EQ(page.get().status, 200);
    ASSERT_TRUE(clock.WaitForSleepers(1));  // the follow-up sleeps, the server still listens

    // The file as it stands after the unload; whatever the released work does later must neither
    // rewrite it nor change its write time.
    Unload();
    const std::string afterUnload = ReadFile(SettingsFile());
    const auto writtenAt = std::filesystem::last_write_time(SettingsFile());
    plugin.reset();

    // Releases the held replies and wakes the follow-up, then waits for every thread and request
    // to end before comparing.
    local.service.ReleaseSlowReplies();
    clock.AdvanceSeconds(1);
    JoinPluginThreads();
    local.http.WaitForAll();
    EXPECT_EQ(ReadFile(SettingsFile()), afterUnload);
    EXPECT_EQ(std::filesystem::last_write_time(SettingsFile()), writtenAt);
}

}  // namespace
