#include <exception>
#include <string>

#include <imgui.h>

#include "Fonts.h"
#include "Guarded.h"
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

void SendToggleMenu() {
    if (auto console = globalCvarManager.load())
        console->executeCommand(std::string("togglemenu ") + kPluginName, true);
}
}  // namespace

void Melvory::Render() {
    const bool authorised = !spotify || spotify->IsAuthorised();
    // ImGui takes the open flag by address, but the host's open and close
    // calls may change it meanwhile: ImGui gets a copy, and a change ImGui
    // makes is stored back only over the value it was given.
    bool open = isWindowOpen;
    bool given = open;
    auto storeBack = [&] { isWindowOpen.compare_exchange_strong(given, open); };
    if (authorised) {
        if (ImGui::Begin(menuTitle.c_str(), &open, kCardWindowFlags)) {
            RenderWindow();
            ImGui::End();
            storeBack();
            if (!isWindowOpen) RunGuarded("Overlay window", [] { SendToggleMenu(); });
        } else {
            ImGui::End();
            storeBack();
        }
        return;
    }
    if (ImGui::Begin(menuTitle.c_str(), &open, kNoticeWindowFlags)) {
        ImGui::SetWindowSize(ImVec2(155, 50));
        ImGui::Text("Authentication Required");
        ImGui::Text("F2 -> Plugins -> Melvory");
    }
    ImGui::End();
    storeBack();
}

// The window is ended by Render either way; the next frame tries again.
void Melvory::RenderWindow() {
    RunGuarded("Overlay window", [this] { DrawCard(); });
}

void Melvory::DrawCard() {
    if (!overlaySettings.showOverlay || !isWindowOpen || !gameWrapper || !spotify) return;

    // A font the host has not finished loading is asked for again every frame.
    if (fontLarge == nullptr) fontLarge = gameWrapper->GetGUIManager().GetFont("FontLarge");
    if (fontRegular == nullptr) fontRegular = gameWrapper->GetGUIManager().GetFont("FontRegular");

    // One consistent copy per frame: replies may change the record meanwhile.
    cardCopy.Refresh(spotify);

    UpdateAlbumCoverTexture();

    ImTextureID cover = nullptr;
    if (overlaySettings.compactShowAlbumCover && albumCover && albumCover->IsLoadedForImGui())
        cover = albumCover->GetImGuiTex();

    if (currentOverlay != nullptr)
        currentOverlay->Draw(cardCopy.title.c_str(), cardCopy.artists.c_str(), static_cast<float>(cardCopy.progressMs),
                             static_cast<float>(cardCopy.durationMs), cover);
}
