#include <imgui.h>

#include "Logging.h"
#include "Melvory.h"
#include "PluginName.h"
#include "spotify/SpotifyAPI.h"

namespace {
constexpr ImGuiWindowFlags kCardWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground;
constexpr ImGuiWindowFlags kNoticeWindowFlags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse;
static_assert(kCardWindowFlags == 163 && kNoticeWindowFlags == 35, "the host's window flags");
}  // namespace

void Melvory::Render() {
    const bool authorised = !spotify || spotify->IsAuthorised();
    if (authorised) {
        if (ImGui::Begin(menuTitle.c_str(), &isWindowOpen, kCardWindowFlags)) {
            RenderWindow();
            ImGui::End();
            if (!isWindowOpen && globalCvarManager)
                globalCvarManager->executeCommand(std::string("togglemenu ") + kPluginName, true);
        } else {
            ImGui::End();
        }
        return;
    }
    if (ImGui::Begin(menuTitle.c_str(), &isWindowOpen, kNoticeWindowFlags)) {
        ImGui::SetWindowSize(ImVec2(155, 50));
        ImGui::Text("Authentication Required");
        ImGui::Text("F2 -> Plugins -> Melvory");
    }
    ImGui::End();
}

// The card arrives with the overlay.
void Melvory::RenderWindow() {}
