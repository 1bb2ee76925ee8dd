/*
 * Reports the plugin name and makes the host's ImGui context, which arrives as an integer, the
 * current one.
 */
#include "SettingsWindowBase.h"

#include <imgui.h>

#include "PluginName.h"

std::string SettingsWindowBase::GetPluginName() { return kPluginName; }

void SettingsWindowBase::SetImGuiContext(std::uintptr_t context) {
    ImGui::SetCurrentContext(reinterpret_cast<ImGuiContext*>(context));
}
