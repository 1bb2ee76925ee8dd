// Melvory::SaveSettings: writes LatestSave.json, version 2, from memory.
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "FileReplace.h"
#include "Logging.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "PathText.h"
#include "ProtectedText.h"
#include "spotify/SpotifyAPI.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t kTicksPerSecond = 10'000'000;

struct ClientFields {
    std::string clientId;
    std::string clientSecret;
    std::string accessToken;
    std::string refreshToken;
    std::int64_t tokenExpiry = 0;
    bool displayCustomStatus = false;
};

// Floats go out widened to the double of the same value; the library then
// prints the shortest text that reads back as that double.
json Number(float value) {
    if (!std::isfinite(value)) return nullptr;
    return static_cast<double>(value);
}

json Colour(const float (&rgb)[3]) {
    json colour;
    colour["R"] = Number(rgb[0]);
    colour["G"] = Number(rgb[1]);
    colour["B"] = Number(rgb[2]);
    return colour;
}

// Keys are sorted by the library's object type, so the order here is free.
json BuildDocument(const OverlaySettings& s, const ClientFields& client, const std::string& protectedSecret,
                   const std::string& protectedAccess, const std::string& protectedRefresh) {
    json doc;
    doc["ConfigVersion"] = 2;

    json& auth = doc["Auth"];
    auth["ClientId"] = client.clientId;
    auth["ClientSecret"] = protectedSecret;
    auth["AccessToken"] = protectedAccess;
    auth["RefreshToken"] = protectedRefresh;
    auth["TokenExpiryUnix"] = client.tokenExpiry > 0 ? client.tokenExpiry / kTicksPerSecond : 0;

    doc["Features"]["CustomOnlineStatus"] = client.displayCustomStatus;

    json& overlay = doc["Overlay"];
    overlay["ShowOverlay"] = s.showOverlay;
    overlay["HideWhenNotPlaying"] = s.hideWhenNotPlaying;
    overlay["DisplayMode"] = static_cast<std::uint8_t>(s.displayMode);
    overlay["GlobalScale"] = Number(s.globalScale);
    overlay["OverlayWidth"] = Number(s.overlayWidth);
    overlay["OverlayHeight"] = Number(s.overlayHeight);
    // Older readers take the opacity from here.
    overlay["OverlayOpacity"] = s.backgroundAlpha;
    overlay["CompactShowAlbumCover"] = s.compactShowAlbumCover;
    overlay["ShowTimeText"] = s.showTimeText;
    overlay["ShowElapsedTime"] = s.showElapsedTime;
    overlay["ShowTotalDuration"] = s.showTotalDuration;
    overlay["OnlyShowTimeLeft"] = s.onlyShowTimeLeft;

    json& style = doc["Style"];
    style["Padding"] = Number(s.padding);

    json& background = style["Background"];
    background["Rounding"] = Number(s.backgroundRounding);
    background["Color"] = Colour(s.backgroundColor);
    background["Alpha"] = s.backgroundAlpha;

    json& cover = style["AlbumCover"];
    cover["Padding"] = Number(s.albumCoverPadding);
    cover["Scale"] = Number(s.albumCoverScale);
    cover["Rounding"] = Number(s.albumCoverRounding);
    cover["Alpha"] = s.albumCoverAlpha;

    json& text = style["TitleAuthor"];
    text["TitleColor"] = Colour(s.titleColor);
    text["TitleAlpha"] = s.titleAlpha;
    text["AuthorColor"] = Colour(s.authorColor);
    text["AuthorAlpha"] = s.authorAlpha;
    text["TitleXOffset"] = Number(s.titleXOffset);
    text["TitleYOffset"] = Number(s.titleYOffset);
    text["AuthorXOffset"] = Number(s.authorXOffset);
    text["AuthorYOffset"] = Number(s.authorYOffset);
    text["ScrollSpeed"] = Number(s.scrollSpeed);
    text["WaitTime"] = Number(s.waitTime);

    json& time = style["TimeText"];
    time["Color"] = Colour(s.timeTextColor);
    time["Alpha"] = s.timeTextAlpha;
    time["OffsetY"] = Number(s.timeTextOffsetY);

    json& progress = style["ProgressBar"];
    progress["Color"] = Colour(s.progressColor);
    progress["Alpha"] = s.progressAlpha;
    progress["BackgroundColor"] = Colour(s.progressBackgroundColor);
    progress["BackgroundAlpha"] = s.progressBackgroundAlpha;
    progress["Height"] = Number(s.progressHeight);
    progress["Rounding"] = Number(s.progressRounding);
    progress["Smoothness"] = Number(s.progressSmoothness);
    return doc;
}

}  // namespace

void Melvory::SaveSettings() {
    try {
        if (!spotify || !gameWrapper) return;
        // One save at a time, and no settings change while this one reads them.
        std::scoped_lock settingsLock(settingsMutex);

        const fs::path folder = gameWrapper->GetDataFolder() / "Melvory";
        const fs::path file = folder / "LatestSave.json";

        std::error_code ec;
        bool folderExists = fs::exists(folder, ec);
        if (!ec && !folderExists) fs::create_directories(folder, ec);
        if (ec) {
            LogError("Failed to create the settings folder {}: {}", PathText(folder), ec.message());
            return;
        }

        ClientFields client;
        {
            std::scoped_lock dataLock(spotify->dataMutex);
            client.clientId = spotify->clientId;
            client.clientSecret = spotify->clientSecret;
            client.accessToken = spotify->accessToken;
            client.refreshToken = spotify->refreshToken;
            client.tokenExpiry = spotify->tokenExpiry;
            client.displayCustomStatus = spotify->displayCustomStatus;
        }

        std::string protectedSecret, protectedAccess, protectedRefresh, reason;
        if (!ProtectText(client.clientSecret, protectedSecret, reason) ||
            !ProtectText(client.accessToken, protectedAccess, reason) ||
            !ProtectText(client.refreshToken, protectedRefresh, reason)) {
            LogError("Failed to protect the credentials, settings not saved: {}", reason);
            return;
        }

        std::string text;
        try {
            text = BuildDocument(overlaySettings, client, protectedSecret, protectedAccess, protectedRefresh).dump(4);
        } catch (const nlohmann::json::exception& e) {
            LogError("Failed to serialise the settings: {}", e.what());
            return;
        }

        FileReplaceResult written = ReplaceFileText(file, text);
        switch (written.failedAt) {
            case FileReplaceStep::Done:
                LogInfo("Saved Settings!");
                break;
            case FileReplaceStep::Open:
                LogError("Failed to open file for saving: {}", PathText(file));
                break;
            case FileReplaceStep::Write:
                LogError("Failed to write the settings file {}: {}", PathText(file), written.detail);
                break;
            case FileReplaceStep::Rename:
                LogError("Failed to replace the settings file {}: {}", PathText(file), written.detail);
                break;
        }
    } catch (const std::exception& e) {
        LogError("Failed to save the settings: {}", e.what());
    } catch (...) {
        LogError("Failed to save the settings");
    }
}
