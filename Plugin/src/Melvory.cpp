#include "Melvory.h"

#include <exception>
#include <functional>

#include "Fonts.h"
#include "Guarded.h"
#include "Logging.h"
#include "PluginName.h"
#include "StartupRefresh.h"
#include "StatusImpl.h"
#include "bakkesmod/plugin/PluginExport.h"
#include "overlay/CompactOverlay.h"
#include "spotify/SpotifyAPI.h"

#define MELVORY_EXPORT extern "C" __attribute__((visibility("default")))

// [SECTION] Entry points

namespace {
std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin> pluginInstance;

void* CreatePlugin() noexcept {
    try {
        if (!pluginInstance) pluginInstance = std::make_shared<Melvory>();
    } catch (...) {
        // Out of memory: the host finds an empty holder.
    }
    return &pluginInstance;
}

void DestroyPlugin() noexcept {
    // The holder is empty before the object goes (unless the host still owns it).
    std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin> released = std::move(pluginInstance);
}
}  // namespace

MELVORY_EXPORT void* getPlugin() { return CreatePlugin(); }

MELVORY_EXPORT void deleteMe() { DestroyPlugin(); }

MELVORY_EXPORT const PluginExportRecord exports = {
    kPluginSdkApiBuild, 0, MELVORY_SOURCE_FILE, kPluginName, kPluginName, "1.1.0", 1, 0, &getPlugin, &deleteMe,
};

// [SECTION] Lifecycle

void Melvory::onLoad() {
    RunGuarded("onLoad", [this] {
        globalCvarManager = cvarManager;
        spotify = std::make_shared<SpotifyAPI>();
    });
    // Every later step on its own: one that fails is logged and the rest still run.
    RunGuarded("onLoad: reading the settings", [this] { LoadSettings(); });
    // Installed only after the load, so reading the file never writes it.
    RunGuarded("onLoad: the token saver", [this] { InstallTokenSaver(); });
    RunGuarded("onLoad: the overlays", [this] { RegisterOverlays(); });
    RunGuarded("onLoad: the start-up refresh", [this] {
        if (spotify) RefreshExpiredTokenAtStart(*spotify);
    });
    RunGuarded("onLoad: the status override", [this] { CreateStatusOverride(); });
    RunGuarded("onLoad: the fonts", [this] { LoadFonts(); });
    RunGuarded("onLoad: the drawable", [this] { RegisterDrawable(); });
}

void Melvory::onUnload() {
    // Token replies from now on change the record but no longer the file; a
    // save one of them has begun ends first.
    RunGuarded("onUnload: the token saver", [this] { DetachTokenSaver(); });
    RunGuarded("onUnload: the album cover", [this] { ReleaseAlbumCover(); });
    // Before the last save: a login still under way ends here, and an
    // exchange answering later stores nothing the save would miss.
    RunGuarded("onUnload: the auth server", [this] {
        if (spotify) spotify->StopAuthServer();
    });
    // Returns once the file holds the last state; the writer thread ends.
    RunGuarded("onUnload: saving the settings", [this] {
        SaveSettings();
        settingsWriter.Stop();
    });
}

// Chosen once: a later change of the display mode takes effect on the next load.
void Melvory::RegisterOverlays() {
    overlays.try_emplace(DisplayMode::Compact, std::make_unique<CompactOverlay>());
    DisplayMode mode;
    {
        std::scoped_lock lock(settingsMutex);
        mode = overlaySettings.displayMode;
    }
    auto selected = overlays.find(mode);
    if (selected == overlays.end()) selected = overlays.find(DisplayMode::Compact);
    currentOverlay = selected->second.get();
}

void Melvory::InstallTokenSaver() {
    // The client can outlive the plugin object, so it holds it weakly.
    std::weak_ptr<Melvory> weak = weak_from_this();
    // Through the writer thread; the reply's thread (not the game's frame)
    // waits until the new tokens are on disk.
    std::function<void()> saver = [weak] {
        if (auto self = weak.lock()) self->SaveSettings();
    };
    if (!spotify) return;
    std::scoped_lock lock(spotify->dataMutex);
    spotify->onTokensChanged = std::move(saver);
}

void Melvory::DetachTokenSaver() {
    if (!spotify) return;
    // Destroyed here, outside the client's locks.
    std::function<void()> saver = spotify->DetachTokensChanged();
}

void Melvory::CreateStatusOverride() {
    statusImpl = std::make_shared<StatusImpl>(gameWrapper, spotify);
    statusImpl->ApplyStatus();
}

void Melvory::RegisterDrawable() {
    if (!gameWrapper) return;
    // Held by the host for ever: it must not keep the object alive.
    std::weak_ptr<Melvory> weak = weak_from_this();
    gameWrapper->RegisterDrawable([weak](CanvasWrapper) {
        try {
            if (auto self = weak.lock()) self->PollAndUpdateOverlay();
        } catch (...) {
            // The next frame starts afresh.
        }
    });
}

void Melvory::LoadFonts() {
    if (!gameWrapper) return;
    GuiManagerWrapper gui = gameWrapper->GetGUIManager();
    auto [largeStatus, large] = gui.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges);
    if (largeStatus == GuiManagerWrapper::kFontLoaded)
        fontLarge = large;
    else
        LogError("Failed to load FontLarge");
    auto [regularStatus, regular] = gui.LoadFont("FontRegular", "../../font.ttf", 14, nullptr, fontGlyphRanges);
    if (regularStatus == GuiManagerWrapper::kFontLoaded)
        fontRegular = regular;
    else
        LogError("Failed to load FontRegular");
}

// Members go in reverse order of declaration: the cover hand-over, the image,
// the overlays, the client, the status override; then the bases.
Melvory::~Melvory() = default;
