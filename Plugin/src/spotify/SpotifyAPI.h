#pragma once
// The client of the music service and the record of everything the plugin
// knows about the account and the current track.
//
// Locking: every non-atomic field is read and written under dataMutex, the
// innermost lock, which is never held across a call into the host, ImGui,
// logging, the settings writer, onTokensChanged or another client operation.
// authServerMutex serialises starting and stopping the loopback server and is
// never taken while dataMutex is held.
//
// The end of a login ("Disconnect Spotify", the unload, a new login's tokens)
// and every send are one step each against the other, through loginGate_: a
// send holds it shared from its check until the host's send call returns, an
// end holds it alone while it changes the record. So an end either comes
// first and nothing is sent for the login it ended, or waits for the send
// call (never for its answer), whose answer is then dropped as the record no
// longer holds its tokens. The host answers on threads of its own (at once
// only with a status that starts nothing). Order: settingsMutex,
// authServerMutex, loginGate_, dataMutex.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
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
    // The unload: ends the login under way with the server. Nothing is sent
    // for it from the return on; the answers of the polls and code exchanges
    // sent so far are dropped, and a refresh's answer still stores its tokens
    // (the file is no longer written then) but polls no more.
    void StopAuthServer();
    // "Disconnect Spotify": the same end, and in the same step the tokens,
    // their expiry, the authorised flag and the now-playing data are
    // cleared; the credentials stay.
    void SignOut();

    // The authorise page address for "Authenticate", with a fresh `state` that
    // the loopback callback must bring back. Call before RunAuthServer: while
    // the server listens, the earlier states stay valid too; otherwise they
    // end. Each call begins a new listening period, so that the stop a
    // callback scheduled before it no longer applies.
    std::string NewAuthorizeUrl();

    // Empties onTokensChanged once no call of it is under way any more: from
    // its return on, no token reply reaches the old callback.
    std::function<void()> DetachTokensChanged();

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
    // token does not mean that the user is not authorised. Each one ends
    // once, at its first answer; a poll stops waiting for one after
    // kExchangeWaitBoundNs, as a host may never complete a request.
    struct PendingExchange {
        std::uint64_t id;
        std::int64_t waitUntilNs;
    };
    std::vector<PendingExchange> exchangesInFlight;
    static constexpr std::int64_t kExchangeWaitBoundNs = 30'000'000'000;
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

    // A poll for the login as it is now.
    void FetchMediaDataInternal(bool allowRetry);
    // A poll that is sent only while `login` is endedLogins_ and, when
    // `access` is given, the record still holds that access token.
    void PollFor(bool allowRetry, std::uint64_t login, const std::string* access = nullptr);
    // `onResult`, when set, gets the outcome once the reply has been handled.
    void ExchangeCode(const std::string& code, std::function<void(const ExchangeOutcome&)> onResult = {});
    // Sent only while `login` is endedLogins_; otherwise `onResult` hears at once
    // that the login stopped.
    void ExchangeCode(const std::string& code, std::function<void(const ExchangeOutcome&)> onResult,
                      std::uint64_t login);
    void RunAuthServer();
    void ListenForCallback();
    void OnAuthCallback(const httplib::Request& request, httplib::Response& response);
    // `login` is endedLogins_ when the redirect came: after a "Disconnect
    // Spotify" or the unload the follow-up neither stops nor polls. It polls
    // only while the record holds `access`, the token the redirect left.
    void ShutdownAfterCallback(std::uint64_t period, std::uint64_t login, const std::string& access);
    // Exchanges `code` for `login` and waits (at most 10 s, less if the
    // server stops) for its outcome; empty when there was none in time.
    std::optional<ExchangeOutcome> ExchangeAndWait(const std::string& code, std::uint64_t login, bool& stopped);
    // Also gives the listening period the state was checked in, and endedLogins_.
    bool IsIssuedState(const std::string& state, std::uint64_t& period, std::uint64_t& login);
    // Moves endedLogins_ on and, with `forgetSession`, clears the session in
    // the same step; then stops the server.
    void EndLogin(bool forgetSession);
    // The stop itself; authServerMutex is held.
    void StopLocked();
    void EndExchange(std::uint64_t id);
    bool ExchangeStillWaited(std::int64_t nowNs);
    // What a poll was sent with: its answer applies only while the record
    // still holds that access token and no "Disconnect Spotify" or unload
    // (endedLogins_) came since.
    struct PollSession {
        std::string access;
        std::uint64_t login = 0;
    };
    PollSession CurrentPollSession();
    std::uint64_t CurrentLogin();
    // dataMutex is held.
    bool StillHolds(const PollSession& sent) const { return accessToken == sent.access && endedLogins_ == sent.login; }
    bool LoginContinues(std::uint64_t login, const std::string* access) const {
        return endedLogins_ == login && (access == nullptr || accessToken == *access);
    }
    void OnCurrentlyPlayingResponse(int status, const std::string& body, bool allowRetry, const PollSession& sent);
    void HandleCurrentlyPlaying(int status, const std::string& body, bool allowRetry, const PollSession& sent);
    // The tokens a refresh was sent with: its answer applies only while the
    // record still holds them (as the answer itself last left them).
    struct RefreshedTokens {
        std::string access;
        std::string refresh;
        std::uint64_t login = 0;
    };
    // Gets the session the refresh stored: the new access token and its login.
    using OnRefreshed = std::function<void(const PollSession&)>;
    // A refresh admitted only while `login` is endedLogins_ and, when `access`
    // is given, the record still holds that access token.
    void RefreshFor(std::uint64_t login, const std::string* access, OnRefreshed onRefreshed);
    void OnRefreshAccessTokenResponse(int status, const std::string& body, const OnRefreshed& onRefreshed,
                                      RefreshedTokens sent);
    // `login` is endedLogins_ when the exchange was sent.
    ExchangeOutcome OnExchangeCodeResponse(int status, const std::string& body, std::uint64_t login);

    // Each store is made only while `sent` still holds, in the same holding
    // of dataMutex; otherwise they throw PollAnswerDropped, which ends the
    // answer.
    struct PollAnswerDropped {};
    // Runs `access` under dataMutex while `sent` still holds.
    template <typename Access>
    void WhileHeld(const PollSession& sent, Access&& access);
    void ParseCurrentlyPlaying(nlohmann::json& document, const PollSession& sent);
    void SetNotPlaying(const PollSession& sent);
    void SetStatusPair(const char* title, const char* artistsText, const PollSession& sent);
    // Polls once more without retry, only while the record still holds the
    // session the refresh stored.
    OnRefreshed RetryPollCompletion();
    // Stores the tokens of one reply together (the refresh token only when
    // given), while `applies` holds under the same holding of dataMutex; else
    // stores nothing and returns false. Calls onTokensChanged (outside the
    // lock) once for each token that changed.
    bool StoreTokens(const std::string& access, const std::optional<std::string>& refresh,
                     const std::function<bool()>& applies);
    // The same for one token field.
    bool StoreToken(std::string SpotifyAPI::*field, const std::string& value, const std::function<bool()>& applies);
    void NotifyTokensChanged();
    // Ends the listen on authServerThread, also one that has not begun yet.
    void EndListen();

    // Callbacks waiting for their exchange; loginEnding_ tells them that the
    // server stops.
    std::mutex replyMutex_;
    std::condition_variable replyChanged_;
    bool loginEnding_ = false;

    // Under dataMutex. A press on "Authenticate" moves listeningPeriod_ on;
    // "Disconnect Spotify" and the unload move endedLogins_ on.
    std::uint64_t listeningPeriod_ = 0;
    std::uint64_t endedLogins_ = 0;
    std::uint64_t lastExchangeId_ = 0;

    // Shared by each call of onTokensChanged, taken alone by the detach.
    std::shared_mutex tokensChangedGate_;
    // Shared by a send from its check until the send call returns, taken alone
    // by the end of a login (see the top of this file).
    std::shared_mutex loginGate_;

    std::mutex listenMutex_;
    std::condition_variable listenChanged_;
    ListenState listenState_ = ListenState::Idle;
};
