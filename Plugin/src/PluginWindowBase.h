#pragma once
#include <atomic>
#include <string>

#include "bakkesmod/plugin/PluginWindow.h"

// The parts of the host's window interface that do not depend on the plugin.
class PluginWindowBase : public BakkesMod::Plugin::PluginWindow {
public:
    // Set by the host's open and close calls, read by the tick and the
    // drawing, which the host may run on other threads.
    std::atomic<bool> isWindowOpen{false};
    std::string menuTitle = "Melvory";

    void Render() override {}
    std::string GetMenuName() override;
    std::string GetMenuTitle() override;
    void SetImGuiContext(std::uintptr_t context) override;
    bool FirstHostQuery() override;
    bool SecondHostQuery() override;
    void OnOpen() override;
    void OnClose() override;
    ~PluginWindowBase() override = default;
    virtual void RenderWindow() = 0;
};
