#include "SpotifyAPI.h"

#include "Clock.h"

SpotifyAPI::SpotifyAPI() = default;

// The owner stops the loopback server (and so joins its thread) before the
// last reference goes; a thread still joinable here would end the process.
SpotifyAPI::~SpotifyAPI() {
    if (authServerThread.joinable()) {
        authServer.stop();
        authServerThread.join();
    }
}

bool SpotifyAPI::IsAuthorised() {
    bool flag;
    bool tokenEmpty;
    std::int64_t expiry;
    {
        std::scoped_lock lock(dataMutex);
        flag = authenticated;
        tokenEmpty = accessToken.empty();
        expiry = tokenExpiry;
    }
    if (flag) return true;
    if (tokenEmpty || expiry <= 0) return false;
    return SystemNowTicks() < expiry;
}
