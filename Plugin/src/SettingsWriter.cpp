// Melvory::SaveSettings and the writer of LatestSave.json, version 2: the
// caller takes a snapshot, the settings writer thread writes it.
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "FileReplace.h"
#include "Guarded.h"
#include "Logging.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "PathText.h"
#include "ProtectedText.h"
#include "RejectedCopy.h"
#include "SettingsFileWriter.h"
#include "spotify/SpotifyAPI.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::int64_t kTicksPerSecond = 10'000'000;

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
json BuildDocument(const OverlaySettings& s, const SettingsClientFields& client, const std::string& protectedSecret,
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

// Each secret goes out protected; one that the load could not open goes out
// as it was read while its value is unchanged.
bool SecretText(SettingsFileState& state, SettingsFileState::Secret which, const std::string& clear, std::string& text,
                std::string& reason) {
    text = state.UnopenedText(which, clear);
    return !text.empty() || ProtectText(clear, text, reason);
}

// A file the load rejected is kept beside the new one before it is replaced,
// once: copied when its bytes can be read (the original stays for the
// replace, which keeps its permission bits), else moved aside whole. Nothing
// that already holds a kept name is ever replaced: the copy takes the next
// name. False when no copy could be made: then the file must not be replaced
// either, and the next save tries again. Something other than a file at the
// path is left to the replace to report.
bool KeepRejectedFile(const fs::path& file, SettingsFileState& state) {
    std::error_code ec;
    const fs::file_type type = fs::status(file, ec).type();
    if (type != fs::file_type::not_found && type != fs::file_type::regular) return true;
    if (type == fs::file_type::regular) {
        std::string bytes, error;
        const bool readable = ReadRegularFile(file, bytes, error);
        FileReplaceResult kept{FileReplaceStep::Exists, RejectedCopyPath(file, 0), "every name is taken"};
        for (int attempt = 0; attempt < kRejectedCopyNames && kept.failedAt == FileReplaceStep::Exists; ++attempt) {
            const fs::path name = RejectedCopyPath(file, attempt);
            if (fs::exists(fs::symlink_status(name, ec))) continue;
            // It may hold credentials: no more readable than the original.
            kept = readable ? CreateFileBytes(name, bytes, file) : MoveToFreeName(file, name);
            kept.failedPath = name;
        }
        // A copy whose folder entry did not reach the disk is still a copy.
        if (!kept && kept.failedAt != FileReplaceStep::SyncFolder) {
            LogError("Failed to keep the settings file that could not be read as {}: {}", PathText(kept.failedPath),
                     kept.detail);
            return false;
        }
        LogWarning("The settings file could not be read; it was kept as {}", PathText(kept.failedPath));
    }
    state.KeptRejected();
    return true;
}

void LogReplaceFailure(const FileReplaceResult& result) {
    const std::string path = PathText(result.failedPath);
    switch (result.failedAt) {
        case FileReplaceStep::Done:
        case FileReplaceStep::SyncFolder:
            break;
        case FileReplaceStep::Open:
        case FileReplaceStep::Exists:
            LogError("Failed to open file for saving: {}: {}", path, result.detail);
            break;
        case FileReplaceStep::Link:
            LogError("Failed to save the settings through the link {}: {}", path, result.detail);
            break;
        case FileReplaceStep::Write:
            LogError("Failed to write the settings file {}: {}", path, result.detail);
            break;
        case FileReplaceStep::Rename:
            LogError("Failed to replace the settings file {}: {}", path, result.detail);
            break;
    }
}

void WriteSnapshot(const SettingsSnapshot& snapshot, SettingsFileState& state) {
    const fs::path file = snapshot.folder / "LatestSave.json";

    std::error_code ec;
    bool folderExists = fs::exists(snapshot.folder, ec);
    if (!ec && !folderExists) fs::create_directories(snapshot.folder, ec);
    if (ec) {
        LogError("Failed to create the settings folder {}: {}", PathText(snapshot.folder), ec.message());
        return;
    }

    const SettingsClientFields& client = snapshot.client;
    std::string protectedSecret, protectedAccess, protectedRefresh, reason;
    if (!SecretText(state, SettingsFileState::kClientSecret, client.clientSecret, protectedSecret, reason) ||
        !SecretText(state, SettingsFileState::kAccessToken, client.accessToken, protectedAccess, reason) ||
        !SecretText(state, SettingsFileState::kRefreshToken, client.refreshToken, protectedRefresh, reason)) {
        LogError("Failed to protect the credentials, settings not saved: {}", reason);
        return;
    }

    std::string text;
    try {
        text = BuildDocument(snapshot.settings, client, protectedSecret, protectedAccess, protectedRefresh).dump(4);
    } catch (const nlohmann::json::exception& e) {
        LogError("Failed to serialise the settings: {}", e.what());
        return;
    }

    if (state.RejectedPending() && !KeepRejectedFile(file, state)) return;

    FileReplaceResult written = ReplaceFileText(file, text);
    if (written.failedAt == FileReplaceStep::SyncFolder) {
        // The new file is in place; only a power cut could still undo the rename.
        LogInfo("Saved Settings!");
        LogWarning("The settings file was replaced, but its folder {} could not be flushed to the disk: {}",
                   PathText(written.failedPath), written.detail);
    } else if (written) {
        LogInfo("Saved Settings!");
    } else {
        LogReplaceFailure(written);
    }
}

}  // namespace

void WriteSettingsFile(const SettingsSnapshot& snapshot, SettingsFileState& state) noexcept {
    try {
        WriteSnapshot(snapshot, state);
    } catch (const std::exception& e) {
        LogError("Failed to save the settings: {}", e.what());
    } catch (...) {
        LogError("Failed to save the settings");
    }
}

std::uint64_t Melvory::SubmitSettingsSnapshot() {
    if (!spotify || !gameWrapper) return 0;
    SettingsSnapshot snapshot;
    snapshot.folder = gameWrapper->GetDataFolder() / "Melvory";
    // Snapshots are handed over in the order they are taken, so the newest
    // state is always the one written last.
    std::scoped_lock settingsLock(settingsMutex);
    snapshot.settings = overlaySettings;
    {
        std::scoped_lock dataLock(spotify->dataMutex);
        snapshot.client = {spotify->clientId,    spotify->clientSecret, spotify->accessToken,
                           spotify->refreshToken, spotify->tokenExpiry,  spotify->displayCustomStatus};
    }
    return settingsWriter.Submit(std::move(snapshot));
}

void Melvory::SaveSettings() {
    RunGuarded("Saving the settings", [this] {
        if (std::uint64_t ticket = SubmitSettingsSnapshot()) settingsWriter.WaitUntilWritten(ticket);
    });
}

void Melvory::QueueSaveSettings() {
    RunGuarded("Saving the settings", [this] { SubmitSettingsSnapshot(); });
}
