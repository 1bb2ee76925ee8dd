#pragma once
// A local fake of the music service's accounts host and Web API, over TLS,
// for tests and the stand-in host. It listens on 127.0.0.1 at a free port
// with a certificate for the service's real host names, so a client that
// routes those names here (curl's connect-to) and trusts CaFile() can keep
// using the real https addresses.
//
//   fakeservice::FakeSpotifyService service({.folder = dir});
//   http.SetCaFile(service.CaFile());
//   for (const auto& host : fakeservice::FakeSpotifyService::Hosts())
//       http.RouteHost(host, "127.0.0.1", service.Port());
//   service.Queue(fakeservice::NothingPlaying());
//
// Routes (any other answers 404):
//   GET  /authorize          accounts host: checks the query, then 302 to the
//                            redirect URI with code and state, or with
//                            error=access_denied when consent is refused.
//   POST /api/token          accounts host: both grants, form values
//                            percent-decoded, credentials in the form.
//   GET  /v1/me/player/currently-playing
//                            API host: 401 without a valid bearer token, else
//                            the next scripted reply (or the playlist).
//   GET  /image/{id}         image host: a generated JPEG cover (PNG when the
//                            id ends in ".png"); 404 for an unknown size prefix.
// Every request is recorded, on any route (a slow reply when it arrives): the
// last Options::keptRequests in full, and a count and the latest of each path,
// so that a long run holds a bounded record.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Certificates.h"
#include "ServiceReplies.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace fakeservice {

class FakeSpotifyService {
public:
    static constexpr const char* kAccountsHost = "accounts.spotify.com";
    static constexpr const char* kApiHost = "api.spotify.com";
    static constexpr const char* kImageHost = "i.scdn.co";

    struct Options {
        // Where the certificates are written (required).
        std::filesystem::path folder;
        std::string clientId = "5f1e2d3c4b5a69788796a5b4c3d2e1f0";
        std::string clientSecret = "c0ffee00d15ea5e5ba5eba11deadbeef";
        std::string redirectUri = "http://127.0.0.1:5173/callback";
        // Every scope the authorise page must be asked for.
        std::vector<std::string> scopes = {"user-read-playback-state", "user-modify-playback-state",
                                           "user-read-currently-playing"};
        // Reject form values that hold bytes other than unreserved ones and %XX.
        bool strictFormEncoding = true;
        // How many of the latest requests the record keeps whole (at least 1).
        std::size_t keptRequests = 256;
    };

    struct Request {
        std::string method;
        std::string host;  // the Host header without port
        std::string path;
        std::multimap<std::string, std::string> query;  // decoded
        std::multimap<std::string, std::string> headers;
        std::string body;
        std::multimap<std::string, std::string> form;  // decoded, for form bodies
        int status = 0;                                 // what the fake answered
        std::uint64_t sequence = 0;                     // 1 for the fake's first request
    };

    struct Tokens {
        std::string accessToken;
        std::string refreshToken;
    };

    explicit FakeSpotifyService(Options options);
    // Wakes slow replies, stops and joins the server.
    ~FakeSpotifyService();
    FakeSpotifyService(const FakeSpotifyService&) = delete;
    FakeSpotifyService& operator=(const FakeSpotifyService&) = delete;

    // The names to route to 127.0.0.1:Port().
    static std::vector<std::string> Hosts();
    int Port() const { return port_; }
    const std::filesystem::path& CaFile() const { return certificates_.caFile; }
    // The server's own certificate, for clients that pin it rather than trust the CA.
    const std::filesystem::path& CertFile() const { return certificates_.certFile; }
    const Options& Config() const { return options_; }
    // "https://127.0.0.1:<port>", for clients that do not route host names.
    std::string BaseUrl() const;

    // Down: the port refuses connections (no HTTP answer at all). Up: it
    // listens on the same port again.
    void SetDown(bool down);
    // Ends the wait of every reply that is still in its delay.
    void ReleaseSlowReplies();

    // [SECTION] Authorisation
    void RefuseConsent(bool refuse);
    // The code the next accepted /authorize hands out (default: a random one).
    void SetNextCode(const std::string& code);

    // [SECTION] Tokens
    // Issues a valid pair, as if an earlier session had authorised.
    Tokens SeedTokens();
    // The pair issued last (by a grant or SeedTokens).
    Tokens LastIssued();
    // Every access token issued so far stops working (401 on the API).
    void RevokeAccessTokens();
    // Refresh replies carry a new refresh token (the old one stops working).
    void SetRefreshRotates(bool rotates);
    // The next token request gets this answer, whatever it holds.
    void QueueTokenReply(Reply reply);
    // Every token reply of the fake's own (not the queued ones) waits this
    // long, as the real service's do from far away.
    void SetTokenReplyDelay(std::chrono::milliseconds delay);

    // [SECTION] Currently playing
    // Replies answered in turn; once they run out, the default reply.
    void Queue(Reply reply);
    void SetDefaultReply(Reply reply);
    // Playlist mode: the tracks play in turn, each for `each` (or its length
    // when shorter), cycling, with the position advancing in real time from
    // the first poll after this call.
    void PlayList(std::vector<Track> tracks, std::chrono::milliseconds each);

    // [SECTION] Records
    // The kept requests, oldest first.
    std::vector<Request> Requests();
    // The kept requests numbered after `sequence`, oldest first: a reader that
    // remembers the last number it saw copies only what is new (a gap in the
    // numbers: some went out of the record before it looked).
    std::vector<Request> RequestsSince(std::uint64_t sequence);
    // The number of the latest request, 0 before the first.
    std::uint64_t LastSequence();
    // Every request to `path` since the start or ClearRecords, kept or not.
    std::size_t Count(const std::string& path);
    std::optional<Request> Last(const std::string& path);
    // Waits (real time, bounded) until `path` has been asked `count` times.
    bool WaitForCount(const std::string& path, std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Empties the record and the counts; the numbering goes on.
    void ClearRecords();

private:
    struct CodeGrant {
        std::string clientId;
        std::string redirectUri;
        std::string scope;
    };

    void Authorize(const httplib::Request& request, httplib::Response& response);
    void Token(const httplib::Request& request, httplib::Response& response);
    void CurrentlyPlaying(const httplib::Request& request, httplib::Response& response);
    void Image(const httplib::Request& request, httplib::Response& response);
    void StopListening();
    // Returns the release count at arrival: a release from then on ends the delay.
    std::uint64_t Record(const httplib::Request& request, const httplib::Response& response,
                         const std::multimap<std::string, std::string>& form);
    void Send(httplib::Response& response, const Reply& reply, std::uint64_t releases);
    Reply TokenReply(const std::multimap<std::string, std::string>& form);
    Reply NextPlayingReply();
    Tokens IssueLocked(const std::string& refreshToken);
    bool RightHost(const httplib::Request& request, const char* host);

    Options options_;
    CertificateFiles certificates_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::uint64_t releases_ = 0;  // bumped by ReleaseSlowReplies
    std::mutex upDownMutex_;
    bool refuseConsent_ = false;
    std::string nextCode_;
    std::map<std::string, CodeGrant> codes_;
    std::set<std::string> accessTokens_;
    std::set<std::string> refreshTokens_;
    Tokens lastIssued_;
    bool refreshRotates_ = false;
    std::deque<Reply> tokenReplies_;
    std::chrono::milliseconds tokenReplyDelay_{0};
    std::deque<Reply> playing_;
    Reply defaultReply_;
    std::vector<Track> playlist_;
    std::chrono::milliseconds playlistEach_{0};
    std::optional<std::chrono::steady_clock::time_point> playlistStart_;  // from the first poll
    std::deque<Request> requests_;  // the last keptRequests
    std::uint64_t sequence_ = 0;
    struct PathRecord {
        std::size_t count = 0;
        Request last;
    };
    std::map<std::string, PathRecord> paths_;
    std::map<std::string, std::string> images_;  // generated covers by id
};

}  // namespace fakeservice
