/*
 * Keeps the one installed HostServices pointer that every wrapper reaches through Services(), and
 * defines the out-of-line destructors of the SDK's interfaces in the SDK library.
 */
#include "pluginsdk/HostServices.h"

#include <atomic>
#include <stdexcept>

#include "bakkesmod/plugin/PluginSettingsWindow.h"
#include "bakkesmod/plugin/PluginWindow.h"
#include "bakkesmod/wrappers/UrlOpener.h"
#include "Services.h"

namespace pluginsdk {

namespace {
// Atomic, so a host can install or clear it while other threads are calling wrappers.
std::atomic<HostServices*> installed{nullptr};
}

HostServices::~HostServices() = default;
HostImage::~HostImage() = default;

void InstallHostServices(HostServices* services) { installed.store(services); }
HostServices* InstalledHostServices() { return installed.load(); }

HostServices& Services() {
    HostServices* services = installed.load();
    // A wrapper called before install or after uninstall throws here rather than dereferencing
    // null.
    if (services == nullptr) throw std::logic_error("pluginsdk: no host services installed");
    return *services;
}

void OpenUrlInBrowser(const std::string& url) { Services().OpenUrl(url); }

}  // namespace pluginsdk

namespace BakkesMod::Plugin {
PluginWindow::~PluginWindow() = default;
PluginSettingsWindow::~PluginSettingsWindow() = default;
}  // namespace BakkesMod::Plugin
