#include "SpotifyAPI.h"

void SpotifyAPI::StoreToken(std::string SpotifyAPI::*field, const std::string& value) {
    std::function<void()> changed;
    {
        std::scoped_lock lock(dataMutex);
        if (this->*field == value) return;
        this->*field = value;
        changed = onTokensChanged;
    }
    if (changed) changed();
}
