/*
 * Fixture for SpotifyAPI tests: a test host, a ManualClock and a client. SpotifyAPITestPeer
 * forwards to the client's private operations. The destructor first joins plugin threads with the
 * clock passed, then stops the auth server, then drops the global cvar manager created in the
 * constructor.
 */
#pragma once
// A client record on the in-process test host with a driven clock, and a peer
// that reaches the client's private operations.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "Logging.h"
#include "ManualClock.h"
#include "PluginThreads.h"
#include "PluginThreadsJoin.h"
#include "TestHost.h"
#include "spotify/SpotifyAPI.h"

struct SpotifyAPITestPeer {
    // allowRetry is passed straight to FetchMediaDataInternal.
    static void Poll(SpotifyAPI& api, bool allowRetry) { api.FetchMediaDataInternal(allowRetry); }
    static void Exchange(SpotifyAPI& api, const std::string& code,
                         std::function<void(const ExchangeOutcome&)> onResult = {}) {
        api.ExchangeCode(code, std::move(onResult));
    }
    static void RunAuthServer(SpotifyAPI& api) { api.RunAuthServer(); }
};

class ClientTest : public ::testing::Test {
protected:
    ClientTest() { globalCvarManager = std::make_shared<CVarManagerWrapper>(); }
    ~ClientTest() override {
        JoinPluginThreadsTicking(clock);
        if (api) api->StopAuthServer();
        globalCvarManager.reset();
    }

    // Tokens as a settings file would supply them; `expiresInSeconds` from now.
    void GiveTokens(const std::string& access, const std::string& refresh, std::int64_t expiresInSeconds) {
        std::scoped_lock lock(api->dataMutex);
        api->accessToken = access;
        api->refreshToken = refresh;
        // An empty access token gets expiry 0. Otherwise the expiry is in clock ticks: 60 seconds
        // gives SystemNowTicks() + 60 * kTicksPerSecond.
        api->tokenExpiry = access.empty() ? 0 : clock.SystemNowTicks() + expiresInSeconds * ManualClock::kTicksPerSecond;
        api->clientId = "client-id";
        api->clientSecret = "client-secret";
    }

    std::pair<std::string, std::string> TitleAndArtists() {
        std::scoped_lock lock(api->dataMutex);
        return {api->trackTitle, api->artists};
    }

    template <typename T>
    T Field(T SpotifyAPI::*field) {
        std::scoped_lock lock(api->dataMutex);
        // Returns a copy of any member, read under dataMutex, so tests need no accessor for each
        // field.
        return (*api).*field;
    }

    TestHost host;
    ManualClock clock;
    std::shared_ptr<SpotifyAPI> api = std::make_shared<SpotifyAPI>();
};
