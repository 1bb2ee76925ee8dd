#include "SpotifyAPI.h"

bool SpotifyAPI::StoreToken(std::string SpotifyAPI::*field, const std::string& value,
                            const std::function<bool()>& applies) {
    {
        // New tokens end what was sent with the old ones: a send of theirs
        // under way returns first, and none starts after.
        std::unique_lock gate(loginGate_);
        std::scoped_lock lock(dataMutex);
        if (!applies()) return false;
        if (this->*field == value) return true;
        this->*field = value;
    }
    NotifyTokensChanged();
    return true;
}

bool SpotifyAPI::StoreTokens(const std::string& access, const std::optional<std::string>& refresh,
                             const std::function<bool()>& applies) {
    int changes = 0;
    {
        std::unique_lock gate(loginGate_);
        std::scoped_lock lock(dataMutex);
        if (!applies()) return false;
        if (accessToken != access) {
            accessToken = access;
            ++changes;
        }
        if (refresh && refreshToken != *refresh) {
            refreshToken = *refresh;
            ++changes;
        }
    }
    // Once per changed token, as each used to be stored on its own.
    for (int i = 0; i < changes; ++i) NotifyTokensChanged();
    return true;
}

void SpotifyAPI::NotifyTokensChanged() {
    // Held through the call: a detach waits for it, so the callback is never
    // reached after the detach has returned (the plugin's writer is stopped then).
    std::shared_lock gate(tokensChangedGate_);
    std::function<void()> changed;
    {
        std::scoped_lock lock(dataMutex);
        changed = onTokensChanged;
    }
    if (changed) changed();
}

std::function<void()> SpotifyAPI::DetachTokensChanged() {
    std::unique_lock gate(tokensChangedGate_);
    std::scoped_lock lock(dataMutex);
    std::function<void()> detached = std::move(onTokensChanged);
    onTokensChanged = nullptr;
    return detached;
}
