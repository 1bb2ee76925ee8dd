#include "FakeSpotifyService.h"

#include <httplib.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "CoverImages.h"
#include "FormBody.h"

namespace fakeservice {

namespace {

using nlohmann::json;

// Set by the route handlers, so that the logger records only requests no route took.
thread_local bool tRecorded = false;

// The prefix counts toward `length`: ("BQ", 180) adds 178 random characters, and a prefix already
// at least `length` long comes back unchanged. The engine is thread-local, so concurrent handlers
// never share its state.
std::string RandomToken(const char* prefix, std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string token = prefix;
    // 0..63 covers the 64 characters of the alphabet and never reaches its terminating zero.
    std::uniform_int_distribution<int> pick(0, 63);
    while (token.size() < length) token += alphabet[pick(random)];
    return token;
}

// Drops a trailing ":port", e.g. "api.spotify.com:443" becomes "api.spotify.com". A host holding
// ']' (a bracketed IPv6 literal) is left whole, so its inner colons are not mistaken for a port.
std::string HostOf(const httplib::Request& request) {
    std::string host = request.get_header_value("Host");
    if (const auto colon = host.rfind(':'); colon != std::string::npos && host.find(']') == std::string::npos)
        host.resize(colon);
    return host;
}

// Missing keys and empty values both give "", so callers treat the two alike. For keys that may
// repeat, TokenReply rejects duplicates before it calls this.
std::string First(const std::multimap<std::string, std::string>& fields, const std::string& key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

Reply OAuthError(const char* error, const char* description) {
    return Reply{400, json{{"error", error}, {"error_description", description}}.dump(), {}, {}};
}

// Wall-clock milliseconds since the epoch, passed to TrackReply with each playlist reply.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

FakeSpotifyService::FakeSpotifyService(Options options)
    : options_(std::move(options)),
      certificates_(MakeCertificates(options_.folder, {kAccountsHost, kApiHost, kImageHost, "localhost", "127.0.0.1"})),
      defaultReply_(NothingPlaying()) {
    server_ = std::make_unique<httplib::SSLServer>(certificates_.certFile.c_str(), certificates_.keyFile.c_str());
    if (!server_->is_valid()) throw std::runtime_error("fake service: TLS server set-up failed");
    server_->Get("/authorize", [this](const httplib::Request& q, httplib::Response& r) { Authorize(q, r); });
    server_->Post("/api/token", [this](const httplib::Request& q, httplib::Response& r) { Token(q, r); });
    server_->Get("/v1/me/player/currently-playing",
                 [this](const httplib::Request& q, httplib::Response& r) { CurrentlyPlaying(q, r); });
    // matches[1] is the whole id, including any ".png" suffix, which Image uses to choose the
    // format.
    server_->Get(R"(/image/([0-9A-Za-z]+(\.png)?))",
                 [this](const httplib::Request& q, httplib::Response& r) { Image(q, r); });
    // The logger runs on the worker after the handler. An unmatched path therefore reaches Record
    // only here, with httplib's 404. The flag is cleared so the next request on this pooled thread
    // starts unrecorded.
    server_->set_logger([this](const httplib::Request& q, const httplib::Response& r) {
        if (!tRecorded) Record(q, r, {});
        tRecorded = false;
    });
    // Each idle kept-alive connection holds a worker, as clients keep several open.
    server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
    // A stop waits for idle kept-alive connections to time out: keep that short.
    server_->set_keep_alive_timeout(1);
    // A reply is written in parts: without this, each part after the first on a
    // kept-alive connection waits for the client's delayed ACK (40 ms).
    server_->set_tcp_nodelay(true);
    // Binding before the thread starts means Port() is valid as soon as the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

// stopping_ is set and waiters are woken before the stop, so a handler still in a delay returns
// instead of sleeping out its whole delay during shutdown. upDownMutex_ keeps this from running
// alongside SetDown.
FakeSpotifyService::~FakeSpotifyService() {
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    std::scoped_lock upDown(upDownMutex_);
    StopListening();
}

void FakeSpotifyService::StopListening() {
    // Nothing to stop when SetDown has already taken the server down.
    if (!thread_.joinable()) return;
    // A stop before the accept loop runs would be lost; the socket is already
    // bound, so this wait is short.
    while (!server_->is_running()) std::this_thread::yield();
    server_->stop();
    thread_.join();
}

// Serialised by upDownMutex_. Going down releases delayed replies first, so no worker is held in a
// delay while the server stops. Going up rebinds the same port_, so clients' routes to Port() stay
// valid, and throws if something else took the port meanwhile.
void FakeSpotifyService::SetDown(bool down) {
    std::scoped_lock upDown(upDownMutex_);
    if (down) {
        ReleaseSlowReplies();
        StopListening();
        return;
    }
    if (thread_.joinable()) return;
    if (!server_->bind_to_port("127.0.0.1", port_)) throw std::runtime_error("fake service: port taken meanwhile");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

// Send compares releases_ with the value it got at arrival. Only replies that arrived before this
// call end early; later ones wait their full delay.
void FakeSpotifyService::ReleaseSlowReplies() {
    {
        std::scoped_lock lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

std::vector<std::string> FakeSpotifyService::Hosts() { return {kAccountsHost, kApiHost, kImageHost}; }

std::string FakeSpotifyService::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }

// [SECTION] Set-up by the test

void FakeSpotifyService::RefuseConsent(bool refuse) {
    std::scoped_lock lock(mutex_);
    refuseConsent_ = refuse;
}

// Used by one accepted /authorize and then cleared; an empty code means a random one.
void FakeSpotifyService::SetNextCode(const std::string& code) {
    std::scoped_lock lock(mutex_);
    nextCode_ = code;
}

FakeSpotifyService::Tokens FakeSpotifyService::SeedTokens() {
    std::scoped_lock lock(mutex_);
    // An empty refresh argument makes IssueLocked create a new refresh token too, so both tokens
    // work at once.
    return IssueLocked("");
}

FakeSpotifyService::Tokens FakeSpotifyService::LastIssued() {
    std::scoped_lock lock(mutex_);
    return lastIssued_;
}

void FakeSpotifyService::RevokeAccessTokens() {
    std::scoped_lock lock(mutex_);
    // Refresh tokens stay valid, so a client can still refresh after this.
    accessTokens_.clear();
}

void FakeSpotifyService::SetRefreshRotates(bool rotates) {
    std::scoped_lock lock(mutex_);
    refreshRotates_ = rotates;
}

void FakeSpotifyService::QueueTokenReply(Reply reply) {
    std::scoped_lock lock(mutex_);
    // Each queued reply answers exactly one token request, first in first out, before any host or
    // body check.
    tokenReplies_.push_back(std::move(reply));
}

void FakeSpotifyService::SetTokenReplyDelay(std::chrono::milliseconds delay) {
    std::scoped_lock lock(mutex_);
    tokenReplyDelay_ = delay;
}

void FakeSpotifyService::Queue(Reply reply) {
    std::scoped_lock lock(mutex_);
    // Queued replies take precedence over the playlist and the default reply.
    playing_.push_back(std::move(reply));
}

void FakeSpotifyService::SetDefaultReply(Reply reply) {
    std::scoped_lock lock(mutex_);
    defaultReply_ = std::move(reply);
}

void FakeSpotifyService::PlayList(std::vector<Track> tracks, std::chrono::milliseconds each) {
    std::scoped_lock lock(mutex_);
    playlist_ = std::move(tracks);
    playlistEach_ = each;
    // Clearing the start makes the position count from the next poll, not from this call.
    playlistStart_.reset();
}

// [SECTION] Records

std::vector<FakeSpotifyService::Request> FakeSpotifyService::Requests() {
    std::scoped_lock lock(mutex_);
    return {requests_.begin(), requests_.end()};
}

std::vector<FakeSpotifyService::Request> FakeSpotifyService::RequestsSince(std::uint64_t sequence) {
    std::scoped_lock lock(mutex_);
    // Nothing is newer when the record is empty or `sequence` is already the latest.
    if (requests_.empty() || sequence >= requests_.back().sequence) return {};
    // The kept numbers are consecutive, so the first new one is found by subtraction.
    const std::uint64_t first = requests_.front().sequence;
    // Example: kept 5..9 with sequence 6 skips 2 and returns 7, 8, 9. With sequence 2, below the
    // first kept number, everything kept is returned, and the jump from 2 to 5 shows the lost
    // requests.
    const auto skip = static_cast<std::ptrdiff_t>(sequence < first ? 0 : sequence - first + 1);
    return {requests_.begin() + skip, requests_.end()};
}

std::uint64_t FakeSpotifyService::LastSequence() {
    std::scoped_lock lock(mutex_);
    return sequence_;
}

std::size_t FakeSpotifyService::Count(const std::string& path) {
    std::scoped_lock lock(mutex_);
    const auto it = paths_.find(path);
    // Counts survive trimming of requests_; only ClearRecords resets them.
    return it == paths_.end() ? 0 : it->second.count;
}

std::optional<FakeSpotifyService::Request> FakeSpotifyService::Last(const std::string& path) {
    std::scoped_lock lock(mutex_);
    const auto it = paths_.find(path);
    if (it == paths_.end()) return std::nullopt;
    return it->second.last;
}

bool FakeSpotifyService::WaitForCount(const std::string& path, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate is tested first, so a count already reached returns true at once. Record's
    // notify wakes the wait; false means the timeout passed first.
    return changed_.wait_for(lock, timeout, [&] {
        const auto it = paths_.find(path);
        return it != paths_.end() && it->second.count >= count;
    });
}

void FakeSpotifyService::ClearRecords() {
    std::scoped_lock lock(mutex_);
    requests_.clear();
    paths_.clear();
}

std::uint64_t FakeSpotifyService::Record(const httplib::Request& request, const httplib::Response& response,
                                         const std::multimap<std::string, std::string>& form) {
    // Tells the logger this request is already recorded.
    tRecorded = true;
    Request record{request.method, HostOf(request), request.path, {}, {}, request.body, form, response.status, 0};
    for (const auto& [key, value] : request.params) record.query.emplace(key, value);
    for (const auto& [key, value] : request.headers) record.headers.emplace(key, value);
    std::uint64_t releases = 0;
    {
        std::scoped_lock lock(mutex_);
        // Numbers are given under the same lock as the push, so requests_ stays in consecutive
        // order, which RequestsSince relies on.
        record.sequence = ++sequence_;
        PathRecord& path = paths_[record.path];
        ++path.count;
        path.last = record;
        requests_.push_back(std::move(record));
        while (requests_.size() > std::max<std::size_t>(options_.keptRequests, 1)) requests_.pop_front();
        // Read under the same lock as the record, so a release that follows a test's sight of the
        // record also ends this reply's delay.
        releases = releases_;
    }
    changed_.notify_all();
    return releases;
}

// [SECTION] Routes

bool FakeSpotifyService::RightHost(const httplib::Request& request, const char* host) {
    const std::string asked = HostOf(request);
    for (const std::string& known : Hosts())
        if (asked == known) return asked == host;
    return true;  // an address or "localhost": a client that does not route names
}

void FakeSpotifyService::Send(httplib::Response& response, const Reply& reply, std::uint64_t releases) {
    if (reply.delay.count() > 0) {
        std::unique_lock lock(mutex_);
        // Waits at most the delay, ending early when the fake is stopping or a release came after
        // arrival.
        changed_.wait_for(lock, reply.delay, [&] { return stopping_ || releases_ != releases; });
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) response.set_header(name.c_str(), value);
    // An empty body sets no content, so such replies go out with no body.
    if (!reply.body.empty()) response.set_content(reply.body, "application/json");
}

void FakeSpotifyService::Authorize(const httplib::Request& request, httplib::Response& response) {
    auto refuse = [&](const char* page) {
        response.status = 400;
        response.set_content(page, "text/html");
        Record(request, response, {});
    };
    // Wrong-host requests are refused with 404, as if the route did not exist.
    if (!RightHost(request, kAccountsHost)) {
        response.status = 404;
        Record(request, response, {});
        return;
    }
    const std::string clientId = request.get_param_value("client_id");
    const std::string redirectUri = request.get_param_value("redirect_uri");
    const std::string state = request.get_param_value("state");
    // A wrong client or redirect address never redirects (RFC 6749 section 4.1.2.1).
    if (request.get_param_value_count("client_id") != 1 || clientId != options_.clientId)
        return refuse("INVALID_CLIENT: Invalid client");
    if (request.get_param_value_count("redirect_uri") != 1 || redirectUri != options_.redirectUri)
        return refuse("INVALID_CLIENT: Invalid redirect URI");
    if (request.get_param_value_count("state") != 1 || state.empty()) return refuse("Missing state");

    std::string error;
    if (request.get_param_value("response_type") != "code") error = "unsupported_response_type";
    const std::string scope = request.get_param_value("scope");
    if (error.empty()) {
        std::set<std::string> asked;
        std::istringstream words(scope);
        for (std::string word; words >> word;) asked.insert(word);
        const std::set<std::string> known(options_.scopes.begin(), options_.scopes.end());
        // Compared as sets, so scope order does not matter and a repeated word collapses, but a
        // double space is rejected outright.
        if (asked != known || scope.find("  ") != std::string::npos) error = "invalid_scope";
    }
    std::string location = redirectUri + "?";
    {
        std::scoped_lock lock(mutex_);
        // Refused consent is reported only when the query passed every other check.
        if (error.empty() && refuseConsent_) error = "access_denied";
        if (error.empty()) {
            // Codes are kept in codes_ with what they were granted for, to be checked and consumed
            // by TokenReply.
            std::string code = nextCode_.empty() ? RandomToken("AQ", 220) : nextCode_;
            nextCode_.clear();
            codes_[code] = CodeGrant{clientId, redirectUri, scope};
            location += "code=" + PercentEncode(code);
        } else {
            // The error values are fixed words of unreserved characters, so they need no encoding.
            location += "error=" + error;
        }
    }
    location += "&state=" + PercentEncode(state);
    response.set_redirect(location, 302);
    Record(request, response, {});
}

void FakeSpotifyService::Token(const httplib::Request& request, httplib::Response& response) {
    // The form is parsed before anything else, so the record holds the decoded fields even when a
    // queued reply answers.
    const ParsedForm form = ParseForm(request.body);
    std::optional<Reply> queued;
    {
        std::scoped_lock lock(mutex_);
        if (!tokenReplies_.empty()) {
            queued = std::move(tokenReplies_.front());
            tokenReplies_.pop_front();
        }
    }
    Reply reply;
    // A queued reply skips every check and keeps its own delay; tokenReplyDelay_ is not applied to
    // it.
    if (queued) {
        reply = std::move(*queued);
    } else {
        if (!RightHost(request, kAccountsHost))
            reply = Reply{404, "", {}, {}};
        else if (request.get_header_value("Content-Type") != "application/x-www-form-urlencoded")
            reply = OAuthError("invalid_request", "Content-Type must be application/x-www-form-urlencoded");
        else if (!form.wellFormed || (options_.strictFormEncoding && !form.strictlyEncoded))
            reply = OAuthError("invalid_request", "Malformed form body");
        else
            reply = TokenReply(form.fields);
        std::scoped_lock lock(mutex_);
        reply.delay = tokenReplyDelay_;
    }
    // The status is set before Record so the record shows what will be answered, even while Send
    // still waits.
    response.status = reply.status;
    Send(response, reply, Record(request, response, form.fields));
}

Reply FakeSpotifyService::TokenReply(const std::multimap<std::string, std::string>& form) {
    // Duplicates are rejected first, so First never has to choose among repeated values.
    // Credentials are read only from the form.
    for (const char* key : {"grant_type", "code", "redirect_uri", "refresh_token", "client_id", "client_secret"})
        if (form.count(key) > 1) return OAuthError("invalid_request", "Duplicate parameter");
    const std::string grant = First(form, "grant_type");
    if (grant.empty()) return OAuthError("unsupported_grant_type", "grant_type parameter is missing");
    if (grant != "authorization_code" && grant != "refresh_token")
        return OAuthError("unsupported_grant_type",
                          "grant_type must be client_credentials, authorization_code or refresh_token");
    if (First(form, "client_id") != options_.clientId) return OAuthError("invalid_client", "Invalid client");
    if (First(form, "client_secret") != options_.clientSecret)
        return OAuthError("invalid_client", "Invalid client secret");

    // Held for the rest of the method, since codes_ and the token sets are shared with other
    // handlers.
    std::scoped_lock lock(mutex_);
    json body;
    if (grant == "authorization_code") {
        auto code = codes_.find(First(form, "code"));
        if (code == codes_.end()) return OAuthError("invalid_grant", "Invalid authorization code");
        const CodeGrant grantOf = code->second;
        // Erased before the redirect check, so a wrong redirect_uri also uses the code up.
        codes_.erase(code);  // a code is good for one exchange
        if (First(form, "redirect_uri") != grantOf.redirectUri)
            return OAuthError("invalid_grant", "Invalid redirect URI");
        const Tokens tokens = IssueLocked("");
        body = {{"access_token", tokens.accessToken}, {"token_type", "Bearer"},   {"expires_in", 3600},
                {"refresh_token", tokens.refreshToken}, {"scope", grantOf.scope}};
    } else {
        const std::string refresh = First(form, "refresh_token");
        if (refresh.empty() || refreshTokens_.count(refresh) == 0)
            return OAuthError("invalid_grant", "Invalid refresh token");
        // When rotating, the old token is erased before a new pair is issued; otherwise
        // IssueLocked reuses the same refresh token and the reply leaves refresh_token out.
        if (refreshRotates_) refreshTokens_.erase(refresh);
        const Tokens tokens = IssueLocked(refreshRotates_ ? "" : refresh);
        std::string scope;
        for (const std::string& s : options_.scopes) scope += (scope.empty() ? "" : " ") + s;
        body = {{"access_token", tokens.accessToken}, {"token_type", "Bearer"}, {"expires_in", 3600}, {"scope", scope}};
        if (refreshRotates_) body["refresh_token"] = tokens.refreshToken;
    }
    return Reply{200, body.dump(), {}, {}};
}

// The caller must hold mutex_. Every call adds a new access token; the refresh token is new only
// when the argument is empty.
FakeSpotifyService::Tokens FakeSpotifyService::IssueLocked(const std::string& refreshToken) {
    Tokens tokens{RandomToken("BQ", 180), refreshToken.empty() ? RandomToken("AQ", 131) : refreshToken};
    accessTokens_.insert(tokens.accessToken);
    refreshTokens_.insert(tokens.refreshToken);
    lastIssued_ = tokens;
    return tokens;
}

void FakeSpotifyService::CurrentlyPlaying(const httplib::Request& request, httplib::Response& response) {
    Reply reply;
    const std::string authorization = request.get_header_value("Authorization");
    bool valid = false;
    {
        std::scoped_lock lock(mutex_);
        // The prefix check is case-sensitive, and the token is what follows the 7 characters of
        // "Bearer ".
        valid = authorization.rfind("Bearer ", 0) == 0 && accessTokens_.count(authorization.substr(7)) == 1;
    }
    if (!RightHost(request, kApiHost))
        reply = Reply{404, "", {}, {}};
    else if (authorization.empty())
        reply = ErrorReply(401, "No token provided");
    else if (!valid)
        reply = ErrorReply(401, "Invalid access token");
    else
        reply = NextPlayingReply();
    // Recorded on arrival, so that a test sees a slow reply while it waits.
    response.status = reply.status;
    Send(response, reply, Record(request, response, {}));
}

Reply FakeSpotifyService::NextPlayingReply() {
    std::scoped_lock lock(mutex_);
    if (!playing_.empty()) {
        Reply reply = std::move(playing_.front());
        playing_.pop_front();
        return reply;
    }
    if (playlist_.empty()) return defaultReply_;
    if (!playlistStart_) playlistStart_ = std::chrono::steady_clock::now();
    auto slot = [&](const Track& t) {
        // Each track plays for `each` or its own length, whichever is shorter, and for at least 1
        // ms.
        return std::min<std::int64_t>(playlistEach_.count(), std::max<std::int32_t>(t.durationMs, 1));
    };
    std::int64_t cycle = 0;
    for (const Track& t : playlist_) cycle += slot(t);
    std::int64_t elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - *playlistStart_)
                               .count() %
                           std::max<std::int64_t>(cycle, 1);
    for (const Track& t : playlist_) {
        if (elapsed < slot(t)) return TrackReply(t, static_cast<std::int32_t>(elapsed), true, NowMs());
        elapsed -= slot(t);
    }
    // Reached when every slot is 0 (`each` of 0): the last track at position 0.
    return TrackReply(playlist_.back(), 0, true, NowMs());
}

void FakeSpotifyService::Image(const httplib::Request& request, httplib::Response& response) {
    std::string id = request.matches[1];
    const bool png = id.size() > 4 && id.compare(id.size() - 4, 4, ".png") == 0;
    // A size of 0 is answered with 404.
    const int size = CoverSizeOf(id);
    if (!RightHost(request, kImageHost) || size == 0) {
        response.status = 404;
        Record(request, response, {});
        return;
    }
    std::string bytes;
    {
        std::scoped_lock lock(mutex_);
        auto& cached = images_[id];
        if (cached.empty()) {
            // Seeding from the id makes repeated requests for one id give the same image.
            const auto seed = static_cast<std::uint32_t>(std::hash<std::string>{}(id));
            // Generated while holding the lock, so concurrent requests for one id generate it only
            // once.
            cached = png ? MakePng(size, seed) : MakeJpeg(size, seed);
        }
        // Copied out so the response is filled after the lock is released.
        bytes = cached;
    }
    // httplib fills in 200 only after the handler: the record needs it now.
    response.status = 200;
    response.set_content(bytes, png ? "image/png" : "image/jpeg");
    Record(request, response, {});
}

}  // namespace fakeservice
