/*
 * Opens a plugin shared library with dlopen, finds its exports record and rejects it unless the
 * API build matches and both entry points exist. It then asks the library to create the plugin
 * object, keeps it as a shared pointer and finds the window interfaces on it. Load hands over the
 * wrappers and runs onLoad. Unload runs onUnload only if Load ran, drops the object and calls
 * destroyPlugin, so the destructor skips its own release. The destructor closes the library last,
 * after the object whose code it holds is gone.
 */
#include "PluginLibrary.h"

#include <dlfcn.h>

#include <system_error>

namespace {
using PluginHolder = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

std::string DlError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}
}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Open(const std::filesystem::path& path, std::string& error) {
    std::error_code ec;
    // Both checks take filesystem errors through ec, so a path that cannot be examined reads as
    // "plugin not found".
    if (std::filesystem::is_directory(path, ec)) {
        error = path.string() + " is a directory, not a plugin library";
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "plugin not found: " + path.string();
        return nullptr;
    }
    std::unique_ptr<PluginLibrary> plugin(new PluginLibrary());
    // A bare file name would make the loader search its paths.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // RTLD_NOW resolves every undefined symbol here, so a library missing one fails at open and
    // not in mid-call; RTLD_LOCAL keeps its symbols from serving libraries opened later.
    plugin->library_ = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin->library_ == nullptr) {
        error = "not a plugin library: " + DlError();
        return nullptr;
    }
    dlerror();
    plugin->record_ = static_cast<const PluginExportRecord*>(dlsym(plugin->library_, "exports"));
    if (plugin->record_ == nullptr) {
        error = "not a plugin: " + path.string() + " has no `exports` record";
        return nullptr;
    }
    const PluginExportRecord& record = *plugin->record_;
    // The high word must be zero as well, so a record whose build differs only above the low word
    // is still rejected.
    if (record.hostApiBuild != kPluginSdkApiBuild || record.hostApiBuildHigh != 0) {
        error = "plugin built for host API " + std::to_string(record.hostApiBuild) + ", this host speaks " +
                std::to_string(kPluginSdkApiBuild);
        return nullptr;
    }
    if (record.createPlugin == nullptr || record.destroyPlugin == nullptr) {
        error = "not a plugin: the `exports` record has no entry points";
        return nullptr;
    }
    // The library returns a pointer to a shared_ptr it keeps; the host copies that shared_ptr, so
    // both share the object until plugin_ is reset and destroyPlugin runs.
    auto* holder = static_cast<PluginHolder*>(record.createPlugin());
    if (holder == nullptr || !*holder) {
        error = "the plugin did not create its object";
        return nullptr;
    }
    plugin->plugin_ = *holder;
    // A plugin may implement neither interface; the casts then leave the pointers null, and the
    // names stay empty unless the record supplies a display name.
    plugin->window_ = dynamic_cast<BakkesMod::Plugin::PluginWindow*>(plugin->plugin_.get());
    plugin->settings_ = dynamic_cast<BakkesMod::Plugin::PluginSettingsWindow*>(plugin->plugin_.get());
    if (plugin->window_ != nullptr) plugin->menuName_ = plugin->window_->GetMenuName();
    if (plugin->settings_ != nullptr) plugin->pluginName_ = plugin->settings_->GetPluginName();
    if (plugin->pluginName_.empty() && record.displayName != nullptr) plugin->pluginName_ = record.displayName;
    return plugin;
}

void PluginLibrary::Load(std::shared_ptr<CVarManagerWrapper> cvarManager, std::shared_ptr<GameWrapper> gameWrapper) {
    plugin_->cvarManager = std::move(cvarManager);
    plugin_->gameWrapper = std::move(gameWrapper);
    plugin_->onLoad();
    loaded_ = true;
}

void PluginLibrary::Unload() {
    if (!plugin_) return;
    if (loaded_) plugin_->onUnload();
    loaded_ = false;
    window_ = nullptr;
    settings_ = nullptr;
    plugin_.reset();
    record_->destroyPlugin();
}

PluginLibrary::~PluginLibrary() {
    if (plugin_) {
        // Opened but never handed back: let the library release its object.
        window_ = nullptr;
        settings_ = nullptr;
        plugin_.reset();
        record_->destroyPlugin();
    }
    if (library_ != nullptr) dlclose(library_);
}
