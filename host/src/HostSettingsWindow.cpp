#include "HostSettingsWindow.h"

#include <imgui.h>

#include "SettingsTyping.h"

bool DrawHostSettingsWindow(bool* open, BakkesMod::Plugin::PluginSettingsWindow* plugin,
                            const std::string& pluginName, SettingsTyping* typing) {
    if (!*open) return false;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x - 700, 40), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(660, display.y - 80), ImGuiCond_Always);
    bool drawn = false;
    if (ImGui::Begin("Settings (F2)", open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::BeginTabBar("##host-tabs")) {
            if (ImGui::BeginTabItem("Plugins")) {
                ImGui::BeginChild("##plugin-list", ImVec2(150, 0), true);
                ImGui::Selectable(pluginName.c_str(), true);
                ImGui::EndChild();
                ImGui::SameLine();
                ImGui::BeginChild("##plugin-settings", ImVec2(0, 0), true);
                if (plugin != nullptr) {
                    if (typing != nullptr) typing->BeforePluginSettings();
                    plugin->RenderSettings();
                    drawn = true;
                } else {
                    ImGui::TextUnformatted("This plugin has no settings tab.");
                }
                ImGui::EndChild();
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Console")) {
                ImGui::TextUnformatted("Console lines are printed to standard output.");
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::End();
    return drawn;
}
