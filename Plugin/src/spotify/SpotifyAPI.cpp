#include "SpotifyAPI.h"

#include "TokenUsable.h"

SpotifyAPI::SpotifyAPI() = default;

// The owner normally stops the loopback server first; if not, it is stopped
// here, before any member it uses is destroyed.
SpotifyAPI::~SpotifyAPI() {
    std::scoped_lock serverLock(authServerMutex);
    authServerRunning = false;
    if (authServerThread.joinable()) EndListen();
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
    return flag || TokenUsable(tokenEmpty, expiry);
}
