#pragma once
// The plugin object the host loads: wires the client, the settings, the
// overlay and the online-status override together.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "OverlaySettings.h"
#include "PluginWindowBase.h"
#include "SettingsWriterThread.h"
#include "SettingsWindowBase.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"
#include "bakkesmod/wrappers/ImageWrapper.h"
#include "overlay/CardCopy.h"
#include "overlay/Overlay.h"

class SpotifyAPI;
class StatusImpl;

class Melvory : public BakkesMod::Plugin::BakkesModPlugin,
                public SettingsWindowBase,
                public PluginWindowBase,
                public std::enable_shared_from_this<Melvory> {
public:
    Melvory() = default;
    ~Melvory() override;
    Melvory(const Melvory&) = delete;
    Melvory& operator=(const Melvory&) = delete;

    void onLoad() override;
    void onUnload() override;

    // Overlay window and settings tab.
    void Render() override;
    void RenderWindow() override;
    void RenderSettings() override;

    // Per-frame tick: paces the poll and opens or closes the overlay window.
    void PollAndUpdateOverlay();
    bool IsNothingPlaying();

    // LatestSave.json. SaveSettings returns once the file holds the current
    // state; QueueSaveSettings hands it to the writer thread and returns at once.
    void SaveSettings();
    void QueueSaveSettings();
    void LoadSettings();
    void LoadSettingsV1(const nlohmann::json& document);
    void LoadSettingsV2(const nlohmann::json& document);

    // Album-cover cache.
    void UpdateAlbumCoverTexture();
    void OnAlbumCoverDownloaded(int status, const std::wstring& path, const std::string& url);

    std::shared_ptr<StatusImpl> statusImpl;
    std::shared_ptr<SpotifyAPI> spotify;
    std::unordered_map<DisplayMode, std::unique_ptr<Overlay>> overlays;
    Overlay* currentOverlay = nullptr;
    std::unique_ptr<ImageWrapper> albumCover;
    std::string displayedCoverUrl;
    std::wstring pendingCoverPath;
    std::string pendingCoverUrl;
    std::mutex coverMutex;
    std::atomic<bool> coverDownloading{false};
    std::atomic<bool> coverReady{false};
    // The last cover URL whose download failed and when it may be asked for
    // again (steady clock); guarded by coverMutex.
    std::string failedCoverUrl;
    std::int64_t coverRetryNotBeforeNs = 0;
    // Writes LatestSave.json off the caller's thread; destroyed first, so the
    // last snapshot is on disk before anything else of the object goes.
    SettingsWriterThread settingsWriter;

private:
    std::uint64_t SubmitSettingsSnapshot();
    void InstallTokenSaver();
    void DetachTokenSaver();
    void RegisterOverlays();
    void DrawCard();
    void CreateStatusOverride();
    void ReleaseAlbumCover();
    void ShowCoverFile(const std::filesystem::path& file);
    bool CoverRetryWaiting(const std::string& url);
    void StartCoverAttempt(const std::string& url);
    void RenderAuthenticationPage();
    void RenderSettingsPage();
    void Authenticate();
    void DisconnectSpotify();
    void QueueShowOverlayTask();
    void LoadFonts();
    void RegisterDrawable();

    // What the card draws, copied from the record when it changed.
    CardCopy cardCopy;
    // The authentication page's copies of the credentials.
    std::string pageClientId;
    std::string pageClientSecret;
};
