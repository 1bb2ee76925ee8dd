// The loopback server that receives the browser's redirect after the user has
// decided on the authorise page, and the follow-up that stops it.
//
// The route handler and the listen thread use the client directly: both run
// inside authServer, which the client's destructor (or StopAuthServer) stops
// and joins before any member goes away. A stop ends waiting handlers and open
// connections first, so it never waits on a browser or a slow service.
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "AuthState.h"
#include "AuthorizeUrl.h"
#include "Clock.h"
#include "Logging.h"
#include "PluginThreads.h"
#include "SpotifyAPI.h"

namespace {
constexpr const char* kLoopbackHost = "127.0.0.1";
constexpr int kLoopbackPort = 5173;
constexpr std::int64_t kShutdownDelayNs = 100'000'000;
constexpr std::int64_t kExchangeWaitNs = 10'000'000'000;
// How often a callback waiting for its exchange looks at the clock.
constexpr auto kWaitSlice = std::chrono::milliseconds(20);
}  // namespace

std::string SpotifyAPI::NewAuthorizeUrl() {
    std::string state = NewAuthState();
    std::string id;
    std::string redirect;
    {
        std::scoped_lock lock(dataMutex);
        // The browser opened for an earlier press may come back first: while
        // the server listens, every state it was started or kept for stays valid.
        if (!authServerRunning) authStates.clear();
        authStates.push_back(state);
        // A stop that a callback scheduled before this press would end the
        // server this press relies on: with the period moved on, it does not.
        ++listeningPeriod_;
        id = clientId;
        redirect = redirectUri;
    }
    return BuildAuthorizeUrl(id, redirect, state);
}

bool SpotifyAPI::IsIssuedState(const std::string& state, std::uint64_t& period, std::uint64_t& login) {
    if (state.empty()) return false;
    std::scoped_lock lock(dataMutex);
    period = listeningPeriod_;
    login = endedLogins_;
    return std::find(authStates.begin(), authStates.end(), state) != authStates.end();
}

void SpotifyAPI::RunAuthServer() {
    std::scoped_lock serverLock(authServerMutex);
    if (authServerRunning) return;
    // A listen thread that ended on a failed bind is joined before the next one.
    if (authServerThread.joinable()) authServerThread.join();
    authServerRunning = true;
    if (!callbackRouteRegistered) {
        authServer.Get("/callback", [this](const httplib::Request& request, httplib::Response& response) {
            OnAuthCallback(request, response);
        });
        callbackRouteRegistered = true;
    }
    authServer.ServeConnections();
    {
        std::scoped_lock lock(replyMutex_);
        loginEnding_ = false;
    }
    {
        std::scoped_lock lock(listenMutex_);
        listenState_ = ListenState::Binding;
    }
    try {
        authServerThread = std::thread([this] { ListenForCallback(); });
    } catch (...) {
        // No thread, nothing listens: a later start may try again.
        {
            std::scoped_lock lock(listenMutex_);
            listenState_ = ListenState::Idle;
        }
        authServerRunning = false;
        throw;
    }
}

void SpotifyAPI::ListenForCallback() {
    auto setState = [this](ListenState state) {
        {
            std::scoped_lock lock(listenMutex_);
            listenState_ = state;
        }
        listenChanged_.notify_all();
    };
    try {
        LogInfo("Waiting for Spotify...");
        if (authServer.bind_to_port(kLoopbackHost, kLoopbackPort)) {
            setState(ListenState::Bound);
            authServer.listen_after_bind();
            setState(ListenState::Ended);
        } else {
            setState(ListenState::Ended);
            LogError("Auth Server could not listen on {}:{}; is another program using the port?", kLoopbackHost,
                     kLoopbackPort);
        }
    } catch (...) {
        setState(ListenState::Ended);
    }
    // Nothing listens any more: the next "Authenticate" may start it again.
    authServerRunning = false;
}

void SpotifyAPI::OnAuthCallback(const httplib::Request& request, httplib::Response& response) {
    // Any web page or local program can send a request here. One without a
    // state of this listening period is refused (RFC 6749 section 10.12), and
    // the server goes on waiting for the user's own redirect.
    std::uint64_t period = 0;
    std::uint64_t login = 0;
    if (!request.has_param("state") || !IsIssuedState(request.get_param_value("state"), period, login)) {
        response.set_content(kAuthFailedPage, "text/html");
        return;
    }
    bool stopped = false;
    if (!request.has_param("code")) {
        // The user refused on the authorise page, or the service could not ask.
        const std::string error = request.has_param("error") ? request.get_param_value("error") : std::string();
        response.set_content(AuthFailedPage(RedirectRefusalReason(error)), "text/html");
    } else if (const std::string code = request.get_param_value("code"); code.empty()) {
        LogError("No authorization code received.");
        response.set_content(AuthFailedPage(kNoCodeReason), "text/html");
    } else {
        {
            // A "Disconnect Spotify" or the unload since the state was checked
            // ended this login: it signs nobody in.
            std::scoped_lock lock(dataMutex);
            if (endedLogins_ == login) authenticated = true;
        }
        // The page tells what became of the login, so it waits for the exchange.
        const std::optional<ExchangeOutcome> outcome = ExchangeAndWait(code, login, stopped);
        if (outcome && outcome->stored) {
            response.set_content(kAuthCompletePage, "text/html");
        } else {
            response.set_content(AuthFailedPage(!outcome ? (stopped ? kLoginStoppedReason : kNoAnswerReason)
                                                         : outcome->reason),
                                 "text/html");
            // The page sends the user back to the settings tab: it offers
            // "Authenticate" from now on, though a late answer may still sign in.
            if (!stopped) {
                std::scoped_lock lock(dataMutex);
                if (endedLogins_ == login) authenticated = false;
            }
        }
    }
    // The server is being stopped already: nothing is left to stop or to poll for.
    if (stopped) return;
    // The session this redirect leaves: a later login's tokens replace it,
    // and the follow-up then has nothing to poll for.
    std::string access;
    {
        std::scoped_lock lock(dataMutex);
        access = accessToken;
    }
    StartPluginThread([weak = weak_from_this(), period, login, access = std::move(access)] {
        const std::int64_t deadline = SteadyNowNs() + kShutdownDelayNs;
        SleepUntilSteady(deadline);
        if (auto self = weak.lock()) self->ShutdownAfterCallback(period, login, access);
    });
}

std::optional<ExchangeOutcome> SpotifyAPI::ExchangeAndWait(const std::string& code, std::uint64_t login,
                                                           bool& stopped) {
    // Taken before the send, so however long the send takes, the page waits
    // 10 s from the redirect on the plugin's clock and no longer.
    const std::int64_t deadline = SteadyNowNs() + kExchangeWaitNs;
    auto result = std::make_shared<std::optional<ExchangeOutcome>>();
    ExchangeCode(
        code,
        [weak = weak_from_this(), result](const ExchangeOutcome& outcome) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::scoped_lock lock(self->replyMutex_);
                *result = outcome;
            }
            self->replyChanged_.notify_all();
        },
        login);
    // The slices let a driven clock end the wait.
    std::unique_lock lock(replyMutex_);
    while (!result->has_value() && !loginEnding_ && SteadyNowNs() < deadline) replyChanged_.wait_for(lock, kWaitSlice);
    stopped = !result->has_value() && loginEnding_;
    return *result;
}

void SpotifyAPI::ShutdownAfterCallback(std::uint64_t period, std::uint64_t login, const std::string& access) {
    {
        std::scoped_lock serverLock(authServerMutex);
        bool stop;
        {
            std::scoped_lock lock(dataMutex);
            if (endedLogins_ != login) return;
            // "Authenticate" was pressed since the callback: its browser will come back here.
            stop = listeningPeriod_ == period;
            if (stop) authStates.clear();
        }
        if (stop) StopLocked();
    }
    // Sent only for the login and the tokens the redirect left.
    PollFor(true, login, &access);
}

void SpotifyAPI::StopAuthServer() { EndLogin(false); }

void SpotifyAPI::SignOut() { EndLogin(true); }

void SpotifyAPI::EndLogin(bool forgetSession) {
    std::scoped_lock serverLock(authServerMutex);
    {
        std::unique_lock gate(loginGate_);
        std::scoped_lock lock(dataMutex);
        ++endedLogins_;
        authStates.clear();
        if (forgetSession) {
            authenticated = false;
            accessToken.clear();
            refreshToken.clear();
            tokenType.clear();
            tokenExpiry = 0;
            trackTitle = "Not Playing";
            artists = "Not Playing";
            albumCoverUrl.clear();
            isPlaying = false;
            progressMs = 0;
            durationMs = 0;
            ++trackChanges;
            timestamp = 0;
        }
    }
    StopLocked();
}

void SpotifyAPI::StopLocked() {
    if (!authServerRunning) return;
    LogWarning("Shutting down Auth Server");
    authServerRunning = false;
    EndListen();
}

void SpotifyAPI::EndListen() {
    // Callbacks waiting for an exchange answer now, and no client, however
    // slow or idle, keeps a connection (and so the stop) open.
    {
        std::scoped_lock lock(replyMutex_);
        loginEnding_ = true;
    }
    replyChanged_.notify_all();
    authServer.DropConnections();
    {
        std::unique_lock lock(listenMutex_);
        listenChanged_.wait(lock, [this] { return listenState_ != ListenState::Binding; });
    }
    // Bound: the listen loop starts within moments; a stop before it has
    // started would be lost, so wait for it to run (or to have ended).
    for (;;) {
        {
            std::scoped_lock lock(listenMutex_);
            if (listenState_ != ListenState::Bound) break;
        }
        if (authServer.is_running()) {
            authServer.stop();
            break;
        }
        std::this_thread::yield();
    }
    if (authServerThread.joinable()) authServerThread.join();
    std::scoped_lock lock(listenMutex_);
    listenState_ = ListenState::Idle;
}
