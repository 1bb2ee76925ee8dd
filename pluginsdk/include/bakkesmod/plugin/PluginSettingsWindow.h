#pragma once
#include <cstdint>
#include <string>

#include "bakkesmod/sdk_export.h"

namespace BakkesMod::Plugin {

// The plugin's tab in the host's settings window; RenderSettings runs every
// frame while the tab is shown.
class PLUGINSDK_API PluginSettingsWindow {
public:
    virtual ~PluginSettingsWindow();
    virtual void RenderSettings() = 0;
    virtual std::string GetPluginName() = 0;
    virtual void SetImGuiContext(std::uintptr_t context) = 0;
};

}  // namespace BakkesMod::Plugin
