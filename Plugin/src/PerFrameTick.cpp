// The per-frame tick: paces the now-playing poll and opens or closes the
// overlay window by game state.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Clock.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "PluginName.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "spotify/SpotifyAPI.h"
#include "spotify/TokenUsable.h"

namespace {

constexpr std::int64_t kPollIntervalNs = 1'000'000'000;

// Process-wide and never reset: a later authorisation polls at once when the
// last poll is more than a second old.
std::atomic<std::int64_t> lastPollTime{0};
std::once_flag pacingStarted;

// Under dataMutex.
bool NothingPlaying(const SpotifyAPI& client) {
    return client.trackTitle == "Not Playing" && client.artists == "Not Playing";
}

}  // namespace

bool Melvory::IsNothingPlaying() {
    std::scoped_lock lock(spotify->dataMutex);
    return NothingPlaying(*spotify);
}

void Melvory::PollAndUpdateOverlay() {
    if (!spotify) return;
    // One holding of the record serves the whole frame, unless it polls.
    bool authenticated;
    bool tokenEmpty;
    std::int64_t expiry;
    bool retryRefresh;
    bool nothingPlaying;
    // What the poll below is for: a "Disconnect Spotify" or the unload after
    // this check ends it unsent.
    std::uint64_t login;
    {
        std::scoped_lock lock(spotify->dataMutex);
        login = spotify->endedLogins_;
        authenticated = spotify->authenticated;
        tokenEmpty = spotify->accessToken.empty();
        expiry = spotify->tokenExpiry;
        retryRefresh = spotify->refreshFailedTransiently;
        nothingPlaying = NothingPlaying(*spotify);
    }
    if (!authenticated && !TokenUsable(tokenEmpty, expiry)) {
        // A refresh that failed without a verdict (no answer, 429, 5xx) is
        // asked for again, paced by the refresh's own 30 s rule.
        if (retryRefresh) spotify->RefreshFor(login, nullptr, spotify->RetryPollCompletion());
        return;
    }
    std::call_once(pacingStarted, [] { lastPollTime = SteadyNowNs(); });
    const std::int64_t now = SteadyNowNs();
    if (now - lastPollTime >= kPollIntervalNs) {
        spotify->PollFor(true, login);
        lastPollTime = now;
        // Without a refresh token the poll has just stored a status pair.
        nothingPlaying = IsNothingPlaying();
    }
    if (!gameWrapper || !cvarManager) return;

    const bool inGame = gameWrapper->IsInGame() || gameWrapper->IsInOnlineGame() || gameWrapper->IsInFreeplay();
    bool showOverlay;
    bool hideWhenNotPlaying;
    {
        std::scoped_lock lock(settingsMutex);
        showOverlay = overlaySettings.showOverlay;
        hideWhenNotPlaying = overlaySettings.hideWhenNotPlaying;
    }
    const char* command = nullptr;
    if (!inGame) {
        if (isWindowOpen) command = "closemenu ";
    } else if (isWindowOpen) {
        if (hideWhenNotPlaying && nothingPlaying) command = "closemenu ";
    } else if (showOverlay && !(hideWhenNotPlaying && nothingPlaying)) {
        command = "openmenu ";
    }
    if (command != nullptr) cvarManager->executeCommand(std::string(command) + kPluginName, true);
}
