// The per-frame tick: paces the now-playing poll and opens or closes the
// overlay window by game state.
#include <atomic>
#include <mutex>
#include <string>

#include "Clock.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "PluginName.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "spotify/SpotifyAPI.h"

namespace {

constexpr std::int64_t kPollIntervalNs = 1'000'000'000;

// Process-wide and never reset: a later authorisation polls at once when the
// last poll is more than a second old.
std::atomic<std::int64_t> lastPollTime{0};
std::once_flag pacingStarted;

}  // namespace

bool Melvory::IsNothingPlaying() {
    std::scoped_lock lock(spotify->dataMutex);
    return spotify->trackTitle == "Not Playing" && spotify->artists == "Not Playing";
}

void Melvory::PollAndUpdateOverlay() {
    if (!spotify) return;
    if (!spotify->IsAuthorised()) {
        // A refresh that failed without a verdict (no answer, 429, 5xx) is
        // asked for again, paced by the refresh's own 30 s rule.
        bool retryRefresh;
        {
            std::scoped_lock lock(spotify->dataMutex);
            retryRefresh = spotify->refreshFailedTransiently;
        }
        if (retryRefresh) spotify->RefreshAccessToken(spotify->RetryPollCompletion());
        return;
    }
    std::call_once(pacingStarted, [] { lastPollTime = SteadyNowNs(); });
    const std::int64_t now = SteadyNowNs();
    if (now - lastPollTime >= kPollIntervalNs) {
        spotify->FetchMediaDataInternal(true);
        lastPollTime = now;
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
        if (hideWhenNotPlaying && IsNothingPlaying()) command = "closemenu ";
    } else if (showOverlay && !(hideWhenNotPlaying && IsNothingPlaying())) {
        command = "openmenu ";
    }
    if (command != nullptr) cvarManager->executeCommand(std::string(command) + kPluginName, true);
}
