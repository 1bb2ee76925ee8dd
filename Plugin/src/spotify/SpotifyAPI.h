#pragma once
// The client of the music service and the record of everything the plugin
// knows about the account and the current track.
//
// Locking: every non-atomic field is read and written under dataMutex, the
// innermost lock, which is never held across a call into the host, ImGui,
// logging, the settings writer, onTokensChanged or another client operation.
// authServerMutex serialises starting and stopping the loopback server and is
// never taken while dataMutex is held.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include "AuthPage.h"
#include "LoopbackServer.h"

class SpotifyAPI : public std::enable_shared_from_this<SpotifyAPI> {
public:
    SpotifyAPI();
    ~SpotifyAPI();
    SpotifyAPI(const SpotifyAPI&) = delete;
    SpotifyAPI& operator=(const SpotifyAPI&) = delete;

    // Authorised flag set, or a non-empty access token that has not expired.
    bool IsAuthorised();

    // Starts one refresh unless one is in flight, the last started under 30 s
    // ago, or there is no refresh token. `onDone` runs only after a success.
    void RefreshAccessToken(const std::function<void()>& onDone);
    void StopAuthServer();

    // The authorise page address for "Authenticate", with a fresh `state` that
    // the loopback callback must bring back. Call before RunAuthServer: while
    // the server listens, the earlier states of this listening period stay
    // valid too; otherwise a new period begins and they end.
    std::string NewAuthorizeUrl();

    bool displayCustomStatus = false;
    bool authenticated = false;
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::string tokenType;
    std::string redirectUri = "http://127.0.0.1:5173/callback";
    LoopbackServer authServer;
    std::thread authServerThread;
    std::atomic<bool> authServerRunning{false};
    bool callbackRouteRegistered = false;
    bool isPlaying = false;
    bool isExplicit = false;
    bool isLocal = false;
    std::string trackTitle = "Not Playing";
    std::string artists = "Not Playing";
    std::string albumCoverUrl;
    std::int32_t progressMs = 0;
    std::int32_t durationMs = 0;
    std::int32_t timestamp = 0;
    // Moved on by every store of trackTitle, artists, progressMs or durationMs,
    // so a reader copies them only after a change; compare with !=, it wraps.
    std::uint32_t trackChanges = 0;
    // 100-ns ticks of the system clock since 1970; 0 means none.
    std::int64_t tokenExpiry = 0;
    // Steady-clock nanoseconds of the last refresh admission; 0 means never.
    std::int64_t lastRefreshAttempt = 0;
    std::atomic<bool> refreshInProgress{false};
    std::function<void()> onTokensChanged;
    // The "state" values sent with the authorise addresses of this listening
    // period; emptied when the server stops.
    std::vector<std::string> authStates;
    // Code exchanges sent and not yet answered: until they are, a missing
    // token does not mean that the user is not authorised.
    int exchangesInFlight = 0;
    // The last refresh got no verdict from the service (no answer, 429, 5xx):
    // the tick asks again while the user is not authorised.
    bool refreshFailedTransiently = false;
    std::mutex dataMutex;
    std::mutex authServerMutex;

private:
    friend class Melvory;
    friend struct SpotifyAPITestPeer;

    // Progress of the listen thread, so that a stop can wait for a listen
    // that has not begun yet.
    enum class ListenState { Idle, Binding, Bound, Ended };

    void FetchMediaDataInternal(bool allowRetry);
    // `onResult`, when set, gets the outcome once the reply has been handled.
    void ExchangeCode(const std::string& code, std::function<void(const ExchangeOutcome&)> onResult = {});
    void RunAuthServer();
    void ListenForCallback();
    void OnAuthCallback(const httplib::Request& request, httplib::Response& response);
    void ShutdownAfterCallback();
    // Exchanges `code` and waits (at most 10 s, less if the server stops)
    // for its outcome; empty when there was none in time.
    std::optional<ExchangeOutcome> ExchangeAndWait(const std::string& code, bool& stopped);
    bool IsIssuedState(const std::string& state);
    void OnCurrentlyPlayingResponse(int status, const std::string& body, bool allowRetry);
    void OnRefreshAccessTokenResponse(int status, const std::string& body, const std::function<void()>& onDone);
    ExchangeOutcome OnExchangeCodeResponse(int status, const std::string& body);

    void ParseCurrentlyPlaying(nlohmann::json& document);
    void SetNotPlaying();
    void SetStatusPair(const char* title, const char* artistsText);
    std::function<void()> RetryPollCompletion();
    // Stores `value` into a token field when it differs; calls onTokensChanged
    // (outside the lock) only then.
    void StoreToken(std::string SpotifyAPI::*field, const std::string& value);
    // Ends the listen on authServerThread, also one that has not begun yet.
    void EndListen();

    // Callbacks waiting for their exchange; loginEnding_ tells them that the
    // server stops.
    std::mutex replyMutex_;
    std::condition_variable replyChanged_;
    bool loginEnding_ = false;

    std::mutex listenMutex_;
    std::condition_variable listenChanged_;
    ListenState listenState_ = ListenState::Idle;
};
