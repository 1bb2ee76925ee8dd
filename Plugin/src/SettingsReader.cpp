// Melvory::LoadSettings and the two readers of LatestSave.json. Every value
// goes through the TryGet family, so a damaged or partial file restores what
// it can and leaves the rest at its current value.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "BoundedJson.h"
#include "Clock.h"
#include "FileReplace.h"
#include "Logging.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "PathText.h"
#include "ProtectedText.h"
#include "RejectedCopy.h"
#include "SettingsValues.h"
#include "spotify/SpotifyAPI.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// A temporary file of a save younger than this may be another process's save
// under way; older ones are what a crash or a kill left.
constexpr std::chrono::minutes kTemporaryAge{1};

std::chrono::system_clock::time_point SystemTimeNow() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(SystemNowTicks())));
}

// A protected value is opened before use; one that does not open (a file from
// another account or machine, a key file refused) counts as not read, and its
// text is left with the writer so that no save destroys it.
bool ReadSecret(SpotifyAPI& spotify, SettingsFileState& state, const json& object, const char* key,
                SettingsFileState::Secret which, std::string SpotifyAPI::*member, std::string& value) {
    if (!TryGet(object, key, value)) return false;
    if (!IsProtectedText(value)) return true;
    std::string clear, reason;
    if (!UnprotectText(value, clear, reason)) {
        LogWarning("Could not unprotect {} in the settings file, it was not read: {}", key, reason);
        std::string current;
        {
            std::scoped_lock lock(spotify.dataMutex);
            current = spotify.*member;
        }
        state.KeepUnopened(which, std::move(value), std::move(current));
        return false;
    }
    value = std::move(clear);
    return true;
}

// A changed token is stored and announced at once, before the next key.
void ReadToken(SpotifyAPI& spotify, SettingsFileState& state, const json& object, const char* key,
               SettingsFileState::Secret which, std::string SpotifyAPI::*token) {
    std::string value;
    if (!ReadSecret(spotify, state, object, key, which, token, value)) return;
    std::function<void()> onTokensChanged;
    {
        std::scoped_lock lock(spotify.dataMutex);
        if (spotify.*token == value) return;
        spotify.*token = std::move(value);
        onTokensChanged = spotify.onTokensChanged;
    }
    if (onTokensChanged) onTokensChanged();
}

void ReadClientFields(SpotifyAPI& spotify, SettingsFileState& state, const json& object, const char* expiryKey) {
    std::string clientId;
    if (TryGet(object, "ClientId", clientId)) {
        std::scoped_lock lock(spotify.dataMutex);
        spotify.clientId = std::move(clientId);
    }
    std::string clientSecret;
    if (ReadSecret(spotify, state, object, "ClientSecret", SettingsFileState::kClientSecret, &SpotifyAPI::clientSecret,
                   clientSecret)) {
        std::scoped_lock lock(spotify.dataMutex);
        spotify.clientSecret = std::move(clientSecret);
    }
    ReadToken(spotify, state, object, "AccessToken", SettingsFileState::kAccessToken, &SpotifyAPI::accessToken);
    ReadToken(spotify, state, object, "RefreshToken", SettingsFileState::kRefreshToken, &SpotifyAPI::refreshToken);

    std::int64_t seconds = 0;
    if (TryGet(object, expiryKey, seconds)) {
        constexpr std::int64_t kMaxSeconds = std::numeric_limits<std::int64_t>::max() / kTicksPerSecond;
        // Beyond 64 bits of ticks the expiry saturates instead of overflowing.
        std::int64_t ticks = seconds <= 0             ? 0
                             : seconds > kMaxSeconds ? std::numeric_limits<std::int64_t>::max()
                                                     : seconds * kTicksPerSecond;
        std::scoped_lock lock(spotify.dataMutex);
        spotify.tokenExpiry = ticks;
    }
}

void ReadCustomStatus(SpotifyAPI& spotify, const json& object, const char* key) {
    bool display = false;
    if (!TryGet(object, key, display)) return;
    std::scoped_lock lock(spotify.dataMutex);
    spotify.displayCustomStatus = display;
}

// A file that keeps only the old single opacity hands it to every element.
void SpreadOpacity(OverlaySettings& s, int opacity) {
    int alpha = opacity > 255 ? 255 : opacity < 0 ? 0 : opacity;
    s.backgroundAlpha = alpha;
    s.borderAlpha = alpha;
    s.albumCoverAlpha = alpha;
    s.titleAlpha = alpha;
    s.authorAlpha = alpha;
    s.timeTextAlpha = alpha;
    s.progressAlpha = alpha;
    s.progressBackgroundAlpha = alpha;
}

}  // namespace

// A file that cannot be read counts as one that does not parse: the plugin
// goes on with what it holds, and the first save keeps the file beside the
// new one. Only the Error line differs: it says why the read failed.
void Melvory::LoadSettings() {
    if (!spotify || !gameWrapper) return;
    json document;
    try {
        const fs::path file = gameWrapper->GetDataFolder() / "Melvory" / "LatestSave.json";
        const auto stale = SystemTimeNow() - kTemporaryAge;
        // The saves' own temporaries, and those of copies of rejected files.
        const fs::path name = file.filename();
        RemoveStaleTemporaries(
            file.parent_path(),
            [&](const fs::path& of) { return of.native() == name.native() || IsRejectedCopyName(of, name); },
            stale);
        // A save through a link writes its temporary beside the file the link
        // leads to; the copies stay beside the link.
        std::error_code linkEc;
        if (fs::is_symlink(file, linkEc)) {
            const fs::path real = fs::canonical(file, linkEc);
            if (!linkEc)
                RemoveStaleTemporaries(
                    real.parent_path(),
                    [&](const fs::path& of) { return of.native() == real.filename().native(); }, stale);
        }
        std::error_code ec;
        bool found = fs::exists(file, ec);
        if (ec) {
            LogWarning("Could not look for the settings file {}: {}", PathText(file), ec.message());
            return;
        }
        if (!found) return;
        std::string text, error;
        if (!ReadRegularFile(file, text, error)) {
            LogError("Failed to read the settings file {}: {}", PathText(file), error);
            settingsWriter.State().MarkRejected();
            return;
        }
        // Strict: no comments, exactly one value, and a bound on the nesting.
        document = ParseBoundedJson(text);
    } catch (const std::exception&) {
        document = nullptr;
    }
    if (document.is_null()) {
        LogError("Failed to parse latest save file.");
        settingsWriter.State().MarkRejected();
        return;
    }

    int version = 1;
    TryGet(document, "ConfigVersion", version);
    if (version < 2)
        LoadSettingsV1(document);
    else
        LoadSettingsV2(document);
}

void Melvory::LoadSettingsV2(const json& document) {
    OverlaySettings& s = overlaySettings;
    bool opacityRead = false;
    int opacity = s.overlayOpacity;
    bool alphaRead = false;

    if (const json* auth = FindMember(document, "Auth"))
        ReadClientFields(*spotify, settingsWriter.State(), *auth, "TokenExpiryUnix");

    if (const json* overlay = FindMember(document, "Overlay")) {
        TryGet(*overlay, "ShowOverlay", s.showOverlay);
        TryGet(*overlay, "HideWhenNotPlaying", s.hideWhenNotPlaying);
        ReadDisplayMode(*overlay, s.displayMode);
        TryGet(*overlay, "OverlayWidth", s.overlayWidth);
        TryGet(*overlay, "OverlayHeight", s.overlayHeight);
        if (TryGet(*overlay, "OverlayOpacity", opacity)) {
            opacityRead = true;
            s.overlayOpacity = opacity;
        }
        TryGet(*overlay, "GlobalScale", s.globalScale);
        TryGet(*overlay, "CompactShowAlbumCover", s.compactShowAlbumCover);
        TryGet(*overlay, "ShowTimeText", s.showTimeText);
        TryGet(*overlay, "ShowElapsedTime", s.showElapsedTime);
        TryGet(*overlay, "ShowTotalDuration", s.showTotalDuration);
        TryGet(*overlay, "OnlyShowTimeLeft", s.onlyShowTimeLeft);
    }

    if (const json* features = FindMember(document, "Features"))
        ReadCustomStatus(*spotify, *features, "CustomOnlineStatus");

    if (const json* style = FindMember(document, "Style")) {
        TryGet(*style, "Padding", s.padding);

        // With the newer object present, the older flat keys are never read,
        // whatever the object holds.
        if (const json* background = FindMember(*style, "Background")) {
            TryGet(*background, "Rounding", s.backgroundRounding);
            ReadColor(*background, "Color", s.backgroundColor);
            alphaRead |= TryGet(*background, "Alpha", s.backgroundAlpha);
            if (const json* border = FindMember(*background, "Border")) {
                TryGet(*border, "Enabled", s.borderEnabled);
                TryGet(*border, "Thickness", s.borderThickness);
                ReadColor(*border, "Color", s.borderColor);
                alphaRead |= TryGet(*border, "Alpha", s.borderAlpha);
            }
        } else {
            TryGet(*style, "BackgroundRounding", s.backgroundRounding);
            TryGet(*style, "BorderThickness", s.borderThickness);
            ReadColor(*style, "BackgroundColor", s.backgroundColor);
            ReadColor(*style, "BorderColor", s.borderColor);
        }

        if (const json* cover = FindMember(*style, "AlbumCover")) {
            TryGet(*cover, "Padding", s.albumCoverPadding);
            TryGet(*cover, "Scale", s.albumCoverScale);
            TryGet(*cover, "Rounding", s.albumCoverRounding);
            alphaRead |= TryGet(*cover, "Alpha", s.albumCoverAlpha);
            // Older files give the cover's size in pixels of a 42-pixel square.
            float size = 0.0f;
            if (TryGet(*cover, "Size", size)) {
                float scale = size / 42.0f;
                s.albumCoverScale = scale > 1.0f ? 1.0f : scale < 0.1f ? 0.1f : scale;
            }
        }

        if (const json* text = FindMember(*style, "TitleAuthor")) {
            ReadColor(*text, "TitleColor", s.titleColor);
            ReadColor(*text, "AuthorColor", s.authorColor);
            TryGet(*text, "TitleXOffset", s.titleXOffset);
            TryGet(*text, "TitleYOffset", s.titleYOffset);
            TryGet(*text, "AuthorXOffset", s.authorXOffset);
            TryGet(*text, "AuthorYOffset", s.authorYOffset);
            TryGet(*text, "ScrollSpeed", s.scrollSpeed);
            TryGet(*text, "WaitTime", s.waitTime);
            alphaRead |= TryGet(*text, "TitleAlpha", s.titleAlpha);
            alphaRead |= TryGet(*text, "AuthorAlpha", s.authorAlpha);
        } else {
            ReadColor(*style, "TitleColor", s.titleColor);
            ReadColor(*style, "ArtistColor", s.authorColor);
        }

        if (const json* time = FindMember(*style, "TimeText")) {
            ReadColor(*time, "Color", s.timeTextColor);
            TryGet(*time, "OffsetY", s.timeTextOffsetY);
            alphaRead |= TryGet(*time, "Alpha", s.timeTextAlpha);
        } else {
            ReadColor(*style, "TimeColor", s.timeTextColor);
            TryGet(*style, "TimeTextOffsetY", s.timeTextOffsetY);
        }

        // Read after TitleAuthor, and ProgressBar after it: the later key wins.
        if (const json* animation = FindMember(*style, "Animation")) {
            TryGet(*animation, "Speed", s.scrollSpeed);
            TryGet(*animation, "WaitTime", s.waitTime);
            TryGet(*animation, "ProgressSmoothness", s.progressSmoothness);
        }

        if (const json* progress = FindMember(*style, "ProgressBar")) {
            TryGet(*progress, "Height", s.progressHeight);
            TryGet(*progress, "Rounding", s.progressRounding);
            TryGet(*progress, "Smoothness", s.progressSmoothness);
            alphaRead |= TryGet(*progress, "Alpha", s.progressAlpha);
            alphaRead |= TryGet(*progress, "BackgroundAlpha", s.progressBackgroundAlpha);
            ReadColor(*progress, "Color", s.progressColor);
            ReadColor(*progress, "BackgroundColor", s.progressBackgroundColor);
        }
    }

    if (opacityRead && !alphaRead) SpreadOpacity(s, opacity);
    ClampSettings();
}

void Melvory::LoadSettingsV1(const json& document) {
    OverlaySettings& s = overlaySettings;
    bool opacityRead = false;
    int opacity = s.overlayOpacity;

    ReadClientFields(*spotify, settingsWriter.State(), document, "TokenExpiry");

    if (const json* options = FindMember(document, "Options")) {
        TryGet(*options, "ShowOverlay", s.showOverlay);
        TryGet(*options, "HideWhenNotPlaying", s.hideWhenNotPlaying);
        TryGet(*options, "OverlayWidth", s.overlayWidth);
        TryGet(*options, "OverlayHeight", s.overlayHeight);
        if (TryGet(*options, "OverlayOpacity", opacity)) {
            opacityRead = true;
            s.overlayOpacity = opacity;
        }
        TryGet(*options, "CompactShowAlbumCover", s.compactShowAlbumCover);
        ReadCustomStatus(*spotify, *options, "ListeningOLS");
    }

    if (const json* style = FindMember(document, "Style")) {
        ReadDisplayMode(*style, s.displayMode);
        TryGet(*style, "Rounding", s.backgroundRounding);
        if (const json* background = FindMember(*style, "Background"))
            ReadColor(*background, "Color", s.backgroundColor);
        if (const json* progress = FindMember(*style, "ProgressBar")) {
            TryGet(*progress, "Rounding", s.progressRounding);
            ReadColor(*progress, "Color", s.progressColor);
        }
    }

    // Version 1 knew only the single opacity.
    if (opacityRead) SpreadOpacity(s, opacity);
    ClampSettings();
}
