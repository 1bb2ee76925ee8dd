#pragma once
#include <string>

#include "bakkesmod/plugin/PluginSettingsWindow.h"

// The parts of the host's settings-tab interface that do not depend on the plugin.
class SettingsWindowBase : public BakkesMod::Plugin::PluginSettingsWindow {
public:
    ~SettingsWindowBase() override = default;
    std::string GetPluginName() override;
    void SetImGuiContext(std::uintptr_t context) override;
};
