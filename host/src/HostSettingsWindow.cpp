#include "HostSettingsWindow.h"

#include <imgui.h>

#include <algorithm>

#include "SettingsTyping.h"

namespace {

struct Placement {
    ImVec2 pos;
    ImVec2 size;
    float listWidth = 0;  // the plugin list left of the plugin's tab
};

// By the right edge, 660 wide, on a display of 710 or more; on a narrower one
// smaller, to stay on it: ImGui skips a widget off the display, and the host's
// typing could never reach it.
Placement PlaceSettingsWindow(ImVec2 display) {
    constexpr float kWidth = 660, kRight = 40, kTop = 40, kEdge = 10, kList = 150;
    Placement p;
    p.size.x = std::min(kWidth, display.x - 2 * kEdge);
    p.pos.x = std::max(kEdge, display.x - kRight - p.size.x);
    p.pos.y = kTop;
    p.size.y = display.y - 2 * kTop;
    // A narrow window leaves the plugin's tab the larger part.
    p.listWidth = std::min(kList, p.size.x * 0.3f);
    return p;
}

}  // namespace

bool DrawHostSettingsWindow(bool* open, BakkesMod::Plugin::PluginSettingsWindow* plugin,
                            const std::string& pluginName, SettingsTyping* typing) {
    if (!*open) return false;
    const Placement place = PlaceSettingsWindow(ImGui::GetIO().DisplaySize);
    ImGui::SetNextWindowPos(place.pos, ImGuiCond_Always);
    ImGui::SetNextWindowSize(place.size, ImGuiCond_Always);
    bool drawn = false;
    if (ImGui::Begin("Settings (F2)", open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        if (ImGui::BeginTabBar("##host-tabs")) {
            if (ImGui::BeginTabItem("Plugins")) {
                ImGui::BeginChild("##plugin-list", ImVec2(place.listWidth, 0), true);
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
