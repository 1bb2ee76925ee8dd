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
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

class SpotifyAPI : public std::enable_shared_from_this<SpotifyAPI> {
public:
    SpotifyAPI();
    ~SpotifyAPI();
    SpotifyAPI(const SpotifyAPI&) = delete;
    SpotifyAPI& operator=(const SpotifyAPI&) = delete;

    // Authorised flag set, or a non-empty access token that has not expired.
    bool IsAuthorised();

    void RefreshAccessToken(const std::function<void()>& onDone);
    void StopAuthServer();

    bool displayCustomStatus = false;
    bool authenticated = false;
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::string tokenType;
    std::string redirectUri = "http://127.0.0.1:5173/callback";
    httplib::Server authServer;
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
    // 100-ns ticks of the system clock since 1970; 0 means none.
    std::int64_t tokenExpiry = 0;
    // Steady-clock nanoseconds of the last refresh admission; 0 means never.
    std::int64_t lastRefreshAttempt = 0;
    std::atomic<bool> refreshInProgress{false};
    std::function<void()> onTokensChanged;
    std::mutex dataMutex;
    std::mutex authServerMutex;

private:
    friend class Melvory;
    friend struct SpotifyAPITestPeer;

    void FetchMediaDataInternal(bool allowRetry);
    void ExchangeCode(const std::string& code);
    void RunAuthServer();
    void ListenForCallback();
    void OnAuthCallback(const httplib::Request& request, httplib::Response& response);
    void ShutdownAfterCallback();
    void OnCurrentlyPlayingResponse(int status, const std::string& body, bool allowRetry);
    void OnRefreshAccessTokenResponse(int status, const std::string& body, const std::function<void()>& onDone);
    void OnExchangeCodeResponse(int status, const std::string& body);
};
