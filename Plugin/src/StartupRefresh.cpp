/*
 * Reads the stored expiry under the client's data lock, then requests the refresh after releasing
 * that lock.
 */
#include "StartupRefresh.h"

#include "Clock.h"
#include "spotify/SpotifyAPI.h"

void RefreshExpiredTokenAtStart(SpotifyAPI& client) {
    std::int64_t expiry;
    {
        std::scoped_lock lock(client.dataMutex);
        expiry = client.tokenExpiry;
    }
    if (expiry <= 0 || SystemNowTicks() >= expiry) client.RefreshAccessToken({});
}
