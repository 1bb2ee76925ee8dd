#pragma once
#include <cstdint>
#include <string>

#include "bakkesmod/sdk_export.h"

namespace BakkesMod::Plugin {

// A window the host draws every frame while it is open. The host calls through
// this interface, so the order of the operations is part of the contract.
class PLUGINSDK_API PluginWindow {
public:
    virtual void Render() = 0;
    virtual std::string GetMenuName() = 0;
    virtual std::string GetMenuTitle() = 0;
    // The host's ImGui context, as a pointer-sized value.
    virtual void SetImGuiContext(std::uintptr_t context) = 0;
    virtual bool FirstHostQuery() = 0;
    virtual bool SecondHostQuery() = 0;
    virtual void OnOpen() = 0;
    virtual void OnClose() = 0;
    virtual ~PluginWindow();
};

}  // namespace BakkesMod::Plugin
