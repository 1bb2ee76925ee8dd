#include "PluginWindowBase.h"

#include <imgui.h>

#include "PluginName.h"

std::string PluginWindowBase::GetMenuName() { return kPluginName; }

std::string PluginWindowBase::GetMenuTitle() { return menuTitle; }

// The plugin keeps its own copy of ImGui; making the host's context current
// there is what lets the plugin's windows appear in the host's frame.
void PluginWindowBase::SetImGuiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
}

bool PluginWindowBase::FirstHostQuery() { return false; }

bool PluginWindowBase::SecondHostQuery() { return false; }

void PluginWindowBase::OnOpen() { isWindowOpen = true; }

void PluginWindowBase::OnClose() { isWindowOpen = false; }
