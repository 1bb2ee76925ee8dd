#pragma once
// Loads a plugin library as the host does: reads its `exports` record, checks
// the API build, creates the plugin object and finds its window interfaces.
#include <filesystem>
#include <memory>
#include <string>

#include "bakkesmod/plugin/PluginExport.h"
#include "bakkesmod/plugin/PluginSettingsWindow.h"
#include "bakkesmod/plugin/PluginWindow.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"

class PluginLibrary {
public:
    // Opens the library and creates the plugin object (onLoad not yet called).
    // On failure returns null and sets `error` to one line.
    static std::unique_ptr<PluginLibrary> Open(const std::filesystem::path& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Gives the object the host's wrappers, then onLoad.
    void Load(std::shared_ptr<CVarManagerWrapper> cvarManager, std::shared_ptr<GameWrapper> gameWrapper);
    // onUnload, then the library's destroyPlugin. The window interfaces are
    // gone afterwards. The caller then drops every callback the plugin handed
    // over before the library is closed (destructor).
    void Unload();

    const PluginExportRecord& Record() const { return *record_; }
    BakkesMod::Plugin::PluginWindow* Window() const { return window_; }
    BakkesMod::Plugin::PluginSettingsWindow* SettingsWindow() const { return settings_; }
    // The window name the console commands use.
    const std::string& MenuName() const { return menuName_; }
    const std::string& PluginName() const { return pluginName_; }

private:
    PluginLibrary() = default;

    void* library_ = nullptr;
    const PluginExportRecord* record_ = nullptr;
    std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin> plugin_;
    BakkesMod::Plugin::PluginWindow* window_ = nullptr;
    BakkesMod::Plugin::PluginSettingsWindow* settings_ = nullptr;
    std::string menuName_;
    std::string pluginName_;
    bool loaded_ = false;
};
