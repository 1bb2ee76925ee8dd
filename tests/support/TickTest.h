#pragma once
// A plugin object wired to a client record and the test host, without onLoad,
// so that the per-frame tick can be driven alone.
#include "ClientTest.h"
#include "Melvory.h"
#include "OverlaySettings.h"

class TickTest : public ClientTest {
protected:
    TickTest() {
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->spotify = api;
    }

    void Authorise() {
        std::scoped_lock lock(api->dataMutex);
        api->authenticated = true;
    }

    std::size_t PollRequests() {
        std::size_t n = 0;
        for (const auto& call : host.HttpCalls())
            n += call.request.url == "https://api.spotify.com/v1/me/player/currently-playing";
        return n;
    }

    std::size_t TokenRequests() {
        std::size_t n = 0;
        for (const auto& call : host.HttpCalls()) n += call.request.url == "https://accounts.spotify.com/api/token";
        return n;
    }

    std::shared_ptr<Melvory> plugin = std::make_shared<Melvory>();
};
