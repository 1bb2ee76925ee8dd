/*
 * Exercises FakeSpotifyService, an HTTPS service standing in for the accounts, Web API and image
 * hosts, entirely from the outside. BrowserStandIn follows the authorise redirect to a local
 * CallbackServer, while an httplib::SSLClient posts forms to /api/token and polls
 * currently-playing with bearer tokens. The fixture builds the callback server, a per-test folder,
 * the service configured with both, and then a client that trusts the service's CA file. Tests
 * script replies with Queue, QueueTokenReply, delays and PlayList, and read back what was received
 * through Requests, RequestsSince, Last and Count.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "BrowserStandIn.h"
#include "CurlHttp.h"
#include "DecodedImage.h"
#include "FakeSpotifyService.h"
#include "FormBody.h"

namespace {

using fakeservice::FakeSpotifyService;
using nlohmann::json;

// These are the three scopes the service expects. AuthorizeUrl percent-encodes them, so the "a
// scope missing" row removes the last one together with its encoded leading space.
const char* const kScope = "user-read-playback-state user-modify-playback-state user-read-currently-playing";

// The file is read in binary mode, so the comparison with the served body is byte for byte.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Stands where the plugin's loopback server would: records what the browser brings.
class CallbackServer {
public:
    CallbackServer() {
        // The handler runs on the server thread, so it stores the last callback's query under
        // mutex_. A later callback replaces the earlier one.
        server_.Get("/callback", [this](const httplib::Request& q, httplib::Response& r) {
            std::scoped_lock lock(mutex_);
            last_ = q.params;
            r.set_content("Spotify Authorization Complete! You can close this page.", "text/html");
        });
        // Binding to a free port before listening lets Uri() be known at once. The spin below
        // waits until the listener runs before a browser hop can be sent.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~CallbackServer() {
        // listen_after_bind blocks until stop is called, so stop must come before join, or the
        // destructor would hang.
        server_.stop();
        thread_.join();
    }
    std::string Uri() const { return "http://127.0.0.1:" + std::to_string(port_) + "/callback"; }
    // Returns a copy taken under the lock, so callers can search it freely.
    std::multimap<std::string, std::string> Last() {
        std::scoped_lock lock(mutex_);
        return last_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    std::mutex mutex_;
    std::multimap<std::string, std::string> last_;
    int port_ = 0;
};

class FakeServiceTest : public ::testing::Test {
protected:
    // Members are built in declaration order: callback, folder, service, client. The service's
    // options read both folder and callback.Uri(), so those two must be declared first. The
    // process id and the test name keep concurrent runs from sharing a folder.
    FakeServiceTest()
        : folder(std::filesystem::temp_directory_path() /
                 ("melvory-fake-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          service({.folder = folder, .redirectUri = callback.Uri()}),
          client("127.0.0.1", service.Port()) {
        // The client checks the service's certificate against the CA file the service wrote into
        // the folder.
        client.set_ca_cert_path(service.CaFile().c_str());
        client.enable_server_certificate_verification(true);
        // Generous: sanitizer builds on a busy machine make TLS set-up slow.
        client.set_connection_timeout(std::chrono::seconds(10));
        client.set_read_timeout(std::chrono::seconds(20));
    }
    // Removes the per-test folder when the fixture is destroyed.
    ~FakeServiceTest() override { std::filesystem::remove_all(folder); }

    std::string AuthorizeUrl(const std::string& state = "0f1e2d3c4b5a69788796a5b4c3d2e1f0") {
        // client_id goes in raw, while redirect_uri and scope are percent-encoded. Rows in
        // AuthorizeChecksItsQuery edit exactly those encoded forms.
        return std::string("https://accounts.spotify.com/authorize?response_type=code&client_id=") +
               service.Config().clientId + "&redirect_uri=" + fakeservice::PercentEncode(callback.Uri()) +
               "&scope=" + fakeservice::PercentEncode(kScope) + "&state=" + state;
    }

    // Runs the browser through the authorise page and returns the code it brought back.
    std::string Authorize() {
        const auto visit = fakeservice::BrowserStandIn(service).Open(AuthorizeUrl());
        EXPECT_EQ(visit.status, 200);
        auto last = callback.Last();
        auto code = last.find("code");
        // Returns an empty code when the callback carried none, so the exchange that follows fails
        // visibly.
        return code == last.end() ? std::string() : code->second;
    }

    httplib::Result PostToken(const std::string& body,
                              const std::string& contentType = "application/x-www-form-urlencoded") {
        // The content type defaults to a form, and the "not a form" row overrides it with JSON.
        return client.Post("/api/token", body, contentType.c_str());
    }

    std::string ExchangeBody(const std::string& code) {
        // Codes are percent-encoded because they can contain &, + or %, as
        // DecodesPercentEncodedFormValues forces.
        return "grant_type=authorization_code&code=" + fakeservice::PercentEncode(code) +
               "&redirect_uri=" + fakeservice::PercentEncode(callback.Uri()) +
               "&client_id=" + service.Config().clientId + "&client_secret=" + service.Config().clientSecret;
    }

    std::string RefreshBody(const std::string& refreshToken) {
        return "grant_type=refresh_token&refresh_token=" + fakeservice::PercentEncode(refreshToken) +
               "&client_id=" + service.Config().clientId + "&client_secret=" + service.Config().clientSecret;
    }

    httplib::Result Playing(const std::string& token) {
        httplib::Headers headers;
        // Sending no header at all, rather than an empty bearer, is what gives the "No token
        // provided" error.
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        return client.Get("/v1/me/player/currently-playing", headers);
    }

    CallbackServer callback;
    std::filesystem::path folder;
    FakeSpotifyService service;
    httplib::SSLClient client;
};

TEST_F(FakeServiceTest, AuthorizeRedirectsTheBrowserWithCodeAndState) {
    // The first hop is the service's 302 to the callback with a code. The second is the callback's
    // own 200 page. The service records the accounts host name it was addressed by.
    const auto visit = fakeservice::BrowserStandIn(service).Open(AuthorizeUrl("a1b2c3"));
    ASSERT_EQ(visit.hops.size(), 2u);
    EXPECT_EQ(visit.hops[0].status, 302);
    EXPECT_EQ(visit.hops[0].location.rfind(callback.Uri() + "?code=", 0), 0u) << visit.hops[0].location;
    EXPECT_EQ(visit.status, 200);
    EXPECT_EQ(visit.body, "Spotify Authorization Complete! You can close this page.");
    const auto brought = callback.Last();
    EXPECT_EQ(brought.find("state")->second, "a1b2c3");
    EXPECT_FALSE(brought.find("code")->second.empty());
    EXPECT_EQ(service.Last("/authorize")->host, "accounts.spotify.com");
}

// Errors in the client id, the redirect URI or the state stop at a 400 page with no redirect, so
// there is one hop. Errors in the response type and scope, and a refusal, redirect back with the
// error and the state s7. RefuseConsent is set on every row, so only the last row refuses. The
// same browser is reused across rows.
TEST_F(FakeServiceTest, AuthorizeChecksItsQuery) {
    const std::string good = AuthorizeUrl("s7");
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string url = good;
        url.replace(url.find(from), from.size(), to);
        return url;
    };
    struct {
        const char* name;
        std::string url;
        bool refuse;
        int status;
        const char* error;  // in the redirect, or nullptr when there is none
    } cases[] = {
        {"wrong client id", replace("client_id=", "client_id=x"), false, 400, nullptr},
        {"wrong redirect uri", replace("%2Fcallback", "%2Fother"), false, 400, nullptr},
        {"no state", good.substr(0, good.find("&state=")), false, 400, nullptr},
        {"response type token", replace("response_type=code", "response_type=token"), false, 302,
         "unsupported_response_type"},
        {"a scope missing", replace("%20user-read-currently-playing", ""), false, 302, "invalid_scope"},
        {"the user refuses", good, true, 302, "access_denied"},
    };
    fakeservice::BrowserStandIn browser(service);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.RefuseConsent(c.refuse);
        const auto visit = browser.Open(c.url);
        EXPECT_EQ(visit.hops.front().status, c.status);
        if (c.error == nullptr) {
            EXPECT_EQ(visit.hops.size(), 1u);
        } else {
            EXPECT_EQ(visit.hops.front().location, callback.Uri() + "?error=" + c.error + "&state=s7");
        }
    }
}

TEST_F(FakeServiceTest, ExchangesACodeOnceForTokensThatOpenTheApi) {
    // With nothing queued, the issued access token gets the default 204.
    const std::string code = Authorize();
    auto reply = PostToken(ExchangeBody(code));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    const json body = json::parse(reply->body);
    EXPECT_EQ(body["token_type"], "Bearer");
    EXPECT_EQ(body["expires_in"], 3600);
    EXPECT_EQ(body["scope"], kScope);
    EXPECT_EQ(body["access_token"], service.LastIssued().accessToken);
    EXPECT_EQ(body["refresh_token"], service.LastIssued().refreshToken);
    EXPECT_EQ(Playing(body["access_token"])->status, 204);

    // A code is good for one exchange.
    reply = PostToken(ExchangeBody(code));
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(json::parse(reply->body)["error"], "invalid_grant");
}

TEST_F(FakeServiceTest, DecodesPercentEncodedFormValues) {
    // SetNextCode makes the service hand out a code containing &, space, + and %. It must survive
    // the redirect query, ExchangeBody's encoding and the service's form decoding unchanged.
    service.SetNextCode("c0de&grant_type=x +%");
    const std::string code = Authorize();
    EXPECT_EQ(code, "c0de&grant_type=x +%");
    EXPECT_EQ(PostToken(ExchangeBody(code))->status, 200);
    EXPECT_EQ(service.Last("/api/token")->form.find("code")->second, "c0de&grant_type=x +%");
}

TEST_F(FakeServiceTest, RefusesTokenRequestsAsTheServiceDoes) {
    const auto seeded = service.SeedTokens();
    const std::string secret = service.Config().clientSecret;
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // "no grant type" cuts the body at its first &, dropping the grant_type pair. "a value not
    // percent-encoded" puts the raw callback URI, with its : and /, into the form. "a value twice"
    // appends a second client_id.
    const std::string refresh = RefreshBody(seeded.refreshToken);
    struct {
        const char* name;
        std::string body;
        const char* contentType;
        const char* error;
    } cases[] = {
        {"wrong secret", replace(refresh, secret, "nope"), "application/x-www-form-urlencoded", "invalid_client"},
        {"wrong client", replace(refresh, "client_id=", "client_id=x"), "application/x-www-form-urlencoded",
         "invalid_client"},
        {"unknown refresh token", RefreshBody("AQunknown"), "application/x-www-form-urlencoded", "invalid_grant"},
        {"unknown code", ExchangeBody("AQnever"), "application/x-www-form-urlencoded", "invalid_grant"},
        {"no grant type", refresh.substr(refresh.find('&') + 1), "application/x-www-form-urlencoded",
         "unsupported_grant_type"},
        {"a value not percent-encoded", replace(ExchangeBody("x"), fakeservice::PercentEncode(callback.Uri()),
                                                callback.Uri()),
         "application/x-www-form-urlencoded", "invalid_request"},
        {"a value twice", refresh + "&client_id=other", "application/x-www-form-urlencoded", "invalid_request"},
        {"not a form", refresh, "application/json", "invalid_request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = PostToken(c.body, c.contentType);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(json::parse(reply->body)["error"], c.error);
    }
}

TEST_F(FakeServiceTest, RefreshKeepsOrRotatesTheRefreshTokenAsTold) {
    const auto seeded = service.SeedTokens();
    // By default, a refresh returns a new access token but no refresh_token. After
    // SetRefreshRotates, it returns a new refresh token, and the old one is then refused with 400.
    auto reply = PostToken(RefreshBody(seeded.refreshToken));
    json body = json::parse(reply->body);
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(body.contains("refresh_token"));
    EXPECT_NE(body["access_token"], seeded.accessToken);
    EXPECT_EQ(body["expires_in"], 3600);

    service.SetRefreshRotates(true);
    body = json::parse(PostToken(RefreshBody(seeded.refreshToken))->body);
    ASSERT_TRUE(body.contains("refresh_token"));
    EXPECT_NE(body["refresh_token"], seeded.refreshToken);
    // The old refresh token is spent.
    EXPECT_EQ(PostToken(RefreshBody(seeded.refreshToken))->status, 400);
    EXPECT_EQ(PostToken(RefreshBody(body["refresh_token"]))->status, 200);
}

TEST_F(FakeServiceTest, QueuedTokenRepliesComeFirst) {
    const auto seeded = service.SeedTokens();
    // A queued token reply is served once, ahead of normal handling, and the next refresh
    // succeeds.
    service.QueueTokenReply(fakeservice::ServerError());
    EXPECT_EQ(PostToken(RefreshBody(seeded.refreshToken))->status, 500);
    EXPECT_EQ(PostToken(RefreshBody(seeded.refreshToken))->status, 200);
}

TEST_F(FakeServiceTest, CurrentlyPlayingWantsAValidBearerToken) {
    const auto seeded = service.SeedTokens();
    EXPECT_EQ(json::parse(Playing("")->body)["error"]["message"], "No token provided");
    EXPECT_EQ(Playing("BQwrong")->status, 401);
    EXPECT_EQ(Playing(seeded.accessToken)->status, 204);
    // Revoking makes the token that just passed answer 401.
    service.RevokeAccessTokens();
    EXPECT_EQ(Playing(seeded.accessToken)->status, 401);
}

TEST_F(FakeServiceTest, CurrentlyPlayingAnswersTheScriptInTurnThenTheDefault) {
    const std::string token = service.SeedTokens().accessToken;
    const auto track = fakeservice::SampleTrack();
    // Ten scripted replies are served in queue order. The eleventh poll gets the default empty
    // 204, which makes the count 11. RateLimited(7) sets Retry-After to "7". Malformed answers 200
    // with a body that json::accept rejects.
    service.Queue(fakeservice::TrackReply(track, 61000, true, 1765843200000));
    service.Queue(fakeservice::TrackReply(track, 62000, false, 1765843201000));
    service.Queue(fakeservice::TrackReply(fakeservice::LocalTrack(), 1000, true, 0));
    service.Queue(fakeservice::ItemlessReply("episode", 5000, 0));
    service.Queue(fakeservice::EpisodeReply(5000, 0));
    service.Queue(fakeservice::Unauthorized());
    service.Queue(fakeservice::Forbidden());
    service.Queue(fakeservice::RateLimited(7));
    service.Queue(fakeservice::ServerError());
    service.Queue(fakeservice::Malformed());

    auto reply = Playing(token);
    json body = json::parse(reply->body);
    EXPECT_EQ(body["is_playing"], true);
    EXPECT_EQ(body["progress_ms"], 61000);
    EXPECT_EQ(body["item"]["name"], track.name);
    EXPECT_EQ(body["item"]["artists"].size(), 3u);
    EXPECT_EQ(body["item"]["album"]["images"].size(), 3u);
    EXPECT_EQ(body["item"]["album"]["images"][0]["url"], track.images[0]);
    EXPECT_EQ(body["item"]["is_local"], false);

    EXPECT_EQ(json::parse(Playing(token)->body)["is_playing"], false);
    body = json::parse(Playing(token)->body);
    EXPECT_EQ(body["item"]["is_local"], true);
    EXPECT_TRUE(body["item"]["album"]["images"].empty());
    body = json::parse(Playing(token)->body);
    EXPECT_TRUE(body["item"].is_null());
    EXPECT_EQ(body["currently_playing_type"], "episode");
    body = json::parse(Playing(token)->body);
    EXPECT_EQ(body["item"]["type"], "episode");
    EXPECT_FALSE(body["item"].contains("is_local"));
    EXPECT_EQ(Playing(token)->status, 401);
    EXPECT_EQ(Playing(token)->status, 403);
    reply = Playing(token);
    EXPECT_EQ(reply->status, 429);
    EXPECT_EQ(reply->get_header_value("Retry-After"), "7");
    EXPECT_EQ(Playing(token)->status, 500);
    reply = Playing(token);
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(json::accept(reply->body));
    reply = Playing(token);
    EXPECT_EQ(reply->status, 204);
    EXPECT_TRUE(reply->body.empty());
    EXPECT_EQ(service.Count("/v1/me/player/currently-playing"), 11u);
}

TEST_F(FakeServiceTest, ServesRecordedRepliesByteForByte) {
    const std::string token = service.SeedTokens().accessToken;
    const auto file = std::filesystem::path(MELVORY_FIXTURES) / "service" / "pyspot-current_playing_track.json";
    service.Queue(fakeservice::FromFile(file));
    EXPECT_EQ(Playing(token)->body, ReadFile(file));
}

TEST_F(FakeServiceTest, StoppingWakesASlowReply) {
    // The service gets its own folder, and its client skips certificate checks, since no CA file
    // is loaded. WaitForCount ensures the request has arrived before the service is destroyed. The
    // destructor must then wake the hour-long delay so that pending.get returns.
    auto slowService = std::make_unique<FakeSpotifyService>(FakeSpotifyService::Options{.folder = folder / "slow"});
    const std::string token = slowService->SeedTokens().accessToken;
    fakeservice::Reply slow = fakeservice::NothingPlaying();
    slow.delay = std::chrono::hours(1);
    slowService->Queue(slow);
    httplib::SSLClient slowClient("127.0.0.1", slowService->Port());
    slowClient.enable_server_certificate_verification(false);
    slowClient.set_connection_timeout(std::chrono::seconds(10));
    auto pending = std::async(std::launch::async, [&] {
        return slowClient.Get("/v1/me/player/currently-playing", {{"Authorization", "Bearer " + token}});
    });
    ASSERT_TRUE(slowService->WaitForCount("/v1/me/player/currently-playing", 1));
    // Must not wait the hour (the test's timeout would catch it).
    slowService.reset();
    pending.get();
}

TEST_F(FakeServiceTest, ReleasesSlowRepliesWhenTold) {
    const std::string token = service.SeedTokens().accessToken;
    fakeservice::Reply slow = fakeservice::NothingPlaying();
    slow.delay = std::chrono::hours(1);
    service.Queue(slow);
    auto pending = std::async(std::launch::async, [&] { return Playing(token); });
    ASSERT_TRUE(service.WaitForCount("/v1/me/player/currently-playing", 1));
    // Releasing lets the delayed reply go out at once as the queued 204.
    service.ReleaseSlowReplies();
    EXPECT_EQ(pending.get()->status, 204);
}

TEST_F(FakeServiceTest, GoesDownAndComesBackOnTheSamePort) {
    const std::string token = service.SeedTokens().accessToken;
    service.SetDown(true);
    // While down, the request fails outright, so the result is false. Afterwards the same client
    // on the same port gets a 204 again.
    EXPECT_FALSE(Playing(token));
    service.SetDown(false);
    EXPECT_EQ(Playing(token)->status, 204);
}

TEST_F(FakeServiceTest, ServesCoverImagesOfTheirSize) {
    hostkit::CurlHttp http;
    http.SetCaFile(service.CaFile());
    for (const std::string& host : FakeSpotifyService::Hosts()) http.RouteHost(host, "127.0.0.1", service.Port());
    const auto track = fakeservice::SampleTrack();
    struct {
        const char* name;
        std::string url;
        int status;
        int width;
    } cases[] = {
        {"large", track.images[0], 200, 640},
        {"medium", track.images[1], 200, 300},
        {"small", track.images[2], 200, 64},
        {"png", track.images[2] + ".png", 200, 64},
        {"unknown size", "https://i.scdn.co/image/0000000000000000aaaa", 404, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = folder / "cover.jpg";
        // The target is removed before each row, so a 404 row cannot decode the previous row's
        // image. That row expects a decoded width of 0. Each image URL gives its own width: 640,
        // 300 or 64. A .png suffix keeps the small size.
        std::filesystem::remove(target);
        std::promise<int> done;
        CurlRequest request;
        request.url = c.url;
        // get blocks until the completion callback fulfils the promise with the status.
        http.SendDownload(request, target.wstring(), [&](int status, std::wstring) { done.set_value(status); });
        EXPECT_EQ(done.get_future().get(), c.status);
        EXPECT_EQ(hostkit::DecodeImageFile(target).width, c.width);
        EXPECT_EQ(service.Requests().back().status, c.status) << "the record (and the host's log line) holds what was sent";
    }
    EXPECT_EQ(service.Last("/image/" + track.images[0].substr(track.images[0].rfind('/') + 1))->host, "i.scdn.co");
}

TEST_F(FakeServiceTest, RecordsEveryRequestUnknownPathsIncluded) {
    // Unknown paths are recorded with their 404. The token path answers GET with 404 too, and is
    // still recorded.
    EXPECT_EQ(client.Get("/v1/me/player")->status, 404);
    EXPECT_EQ(client.Get("/api/token")->status, 404);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v1/me/player");
    EXPECT_EQ(requests[0].status, 404);
    EXPECT_EQ(requests[1].method, "GET");
}

// A long run in few requests: a small bound stands for the default one.
TEST_F(FakeServiceTest, RecordKeepsItsBoundAndHandsOutOnlyWhatIsNew) {
    constexpr std::size_t kKept = 16;
    FakeSpotifyService small({.folder = folder / "small", .keptRequests = kKept});
    httplib::SSLClient to("127.0.0.1", small.Port());
    to.set_ca_cert_path(small.CaFile().c_str());
    to.enable_server_certificate_verification(true);
    to.set_connection_timeout(std::chrono::seconds(10));
    to.set_read_timeout(std::chrono::seconds(20));
    to.set_keep_alive(true);
    // Both routes record before they answer, so a request is in the record once it returns.
    const std::string poll = "/v1/me/player/currently-playing";
    // The token post takes sequence 1, so after p polls the newest sequence is p + 1.
    ASSERT_EQ(to.Post("/api/token", "grant_type=x", "application/x-www-form-urlencoded")->status, 400);
    std::uint64_t seen = small.LastSequence();
    std::size_t polls = 0;
    for (int batch = 0; batch < 150; ++batch) {
        // n cycles from 1 to 16. 150 batches give 9 × 136 + 21 = 1245 polls, so the final sequence
        // is 1246.
        const std::size_t n = 1 + batch % kKept;  // up to a whole record between two looks
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(to.Get(poll)->status, 401);
        polls += n;
        const auto fresh = small.RequestsSince(seen);
        ASSERT_EQ(fresh.size(), n) << "batch " << batch;
        EXPECT_EQ(fresh.front().sequence, seen + 1);
        EXPECT_EQ(fresh.back().sequence, polls + 1);
        EXPECT_EQ(fresh.back().path, poll);
        seen = fresh.back().sequence;
        ASSERT_LE(small.Requests().size(), kKept);
    }
    ASSERT_GT(polls, 50 * kKept);
    EXPECT_TRUE(small.RequestsSince(seen).empty());
    EXPECT_EQ(small.Requests().size(), kKept);
    EXPECT_EQ(small.LastSequence(), polls + 1);
    // A reader further behind gets what is kept; the gap shows in the numbers.
    const auto behind = small.RequestsSince(0);
    ASSERT_EQ(behind.size(), kKept);
    // Only the last 16 are kept. With 1245 polls they are sequences 1231 to 1246, so the oldest is
    // polls + 2 − 16.
    EXPECT_EQ(behind.front().sequence, polls + 2 - kKept);
    // The counts and each path's latest request outlive the record.
    EXPECT_EQ(small.Count(poll), polls);
    EXPECT_TRUE(small.WaitForCount(poll, polls, std::chrono::milliseconds(0)));
    EXPECT_EQ(small.Count("/api/token"), 1u);
    ASSERT_TRUE(small.Last("/api/token"));
    EXPECT_EQ(small.Last("/api/token")->body, "grant_type=x");
    EXPECT_EQ(small.Last("/api/token")->sequence, 1u);

    // Clearing empties the record, the counts and each path's latest request, but the sequence
    // numbering carries on.
    small.ClearRecords();
    EXPECT_TRUE(small.Requests().empty());
    EXPECT_EQ(small.Count(poll), 0u);
    EXPECT_FALSE(small.Last("/api/token"));
    ASSERT_EQ(to.Get(poll)->status, 401);
    const auto after = small.RequestsSince(seen);
    ASSERT_EQ(after.size(), 1u) << "the numbering goes on over a clear";
    EXPECT_EQ(after[0].sequence, seen + 1);
}

TEST_F(FakeServiceTest, PlaylistModeAdvancesWithTime) {
    const std::string token = service.SeedTokens().accessToken;
    const auto first = fakeservice::SampleTrack();
    const auto second = fakeservice::SecondTrack();
    // Each track lasts 500 ms in real time. The loop polls every 20 ms and gives up after 5
    // seconds.
    service.PlayList({first, second}, std::chrono::milliseconds(500));
    EXPECT_EQ(json::parse(Playing(token)->body)["item"]["name"], first.name);
    // Real time drives the playlist; give it a bounded while to move on.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string name;
    while (name != second.name && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        name = json::parse(Playing(token)->body)["item"]["name"];
    }
    EXPECT_EQ(name, second.name);
}

}  // namespace
