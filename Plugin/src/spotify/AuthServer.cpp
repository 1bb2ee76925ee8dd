// The loopback server that receives the browser's redirect after the user has
// decided on the authorise page, and the follow-up that stops it.
//
// The route handler and the listen thread use the client directly: both run
// inside authServer, which the client's destructor (or StopAuthServer) stops
// and joins before any member goes away.
#include <exception>
#include <memory>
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
}  // namespace

std::string SpotifyAPI::NewAuthorizeUrl() {
    std::string state = NewAuthState();
    std::string id;
    std::string redirect;
    {
        std::scoped_lock lock(dataMutex);
        authState = state;
        id = clientId;
        redirect = redirectUri;
    }
    return BuildAuthorizeUrl(id, redirect, state);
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
    bool stateMatches = false;
    if (request.has_param("state")) {
        const std::string given = request.get_param_value("state");
        std::scoped_lock lock(dataMutex);
        stateMatches = !authState.empty() && given == authState;
    }
    // A redirect that does not carry our state may come from any page or
    // local program: it counts as one without a code.
    if (!stateMatches || !request.has_param("code")) {
        response.set_content("Authorization failed.", "text/html");
    } else {
        const std::string code = request.get_param_value("code");
        response.set_content("Spotify Authorization Complete! You can close this page.", "text/html");
        {
            std::scoped_lock lock(dataMutex);
            authenticated = true;
        }
        if (!code.empty())
            ExchangeCode(code);
        else
            LogError("No authorization code received.");
    }
    StartPluginThread([weak = weak_from_this()] {
        const std::int64_t deadline = SteadyNowNs() + kShutdownDelayNs;
        SleepUntilSteady(deadline);
        if (auto self = weak.lock()) self->ShutdownAfterCallback();
    });
}

void SpotifyAPI::ShutdownAfterCallback() {
    StopAuthServer();
    FetchMediaDataInternal(true);
}

void SpotifyAPI::StopAuthServer() {
    std::scoped_lock serverLock(authServerMutex);
    if (!authServerRunning) return;
    LogWarning("Shutting down Auth Server");
    authServerRunning = false;
    EndListen();
}

void SpotifyAPI::EndListen() {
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
