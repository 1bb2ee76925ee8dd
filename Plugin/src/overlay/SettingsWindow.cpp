// The plugin's settings tab: the authentication page while the client is not
// authorised, else every overlay setting, the online-status switch and
// "Disconnect Spotify". Settings are edited in place under settingsMutex and
// handed to the settings writer in every frame in which a control changed.
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "Guarded.h"
#include "Logging.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "PluginName.h"
#include "overlay/CheckboxWithTooltip.h"
#include "overlay/ColorEditWithAlpha.h"
#include "platform/OpenUrl.h"
#include "spotify/SpotifyAPI.h"

namespace {

void Section(const char* title) {
    ImGui::Spacing();
    ImGui::TextUnformatted(title);
    ImGui::Separator();
}

}  // namespace

void Melvory::RenderSettings() {
    RunGuarded("Settings window", [this] {
        if (!spotify) return;
        if (spotify->IsAuthorised())
            RenderSettingsPage();
        else
            RenderAuthenticationPage();
    });
}

// Nothing here saves but "Authenticate": typed credentials reach the file then.
void Melvory::RenderAuthenticationPage() {
    const char* heading = "Authentication";
    ImGui::SetCursorPosX(ImGui::GetWindowWidth() * 0.5f - ImGui::CalcTextSize(heading).x * 0.5f);
    ImGui::TextUnformatted(heading);
    ImGui::Separator();

    // Edited on copies: the record's lock is never held across ImGui. Kept
    // between frames, they take each frame's copy without allocating.
    std::string& id = pageClientId;
    std::string& secret = pageClientSecret;
    {
        std::scoped_lock lock(spotify->dataMutex);
        id = spotify->clientId;
        secret = spotify->clientSecret;
    }
    if (ImGui::InputText("Client Id", &id)) {
        std::scoped_lock lock(spotify->dataMutex);
        spotify->clientId = id;
    }
    if (ImGui::InputText("Client Secret", &secret, ImGuiInputTextFlags_Password)) {
        std::scoped_lock lock(spotify->dataMutex);
        spotify->clientSecret = secret;
    }
    if (ImGui::Button("Authenticate")) Authenticate();
}

void Melvory::Authenticate() {
    OpenUrl(spotify->NewAuthorizeUrl());
    spotify->RunAuthServer();
    QueueSaveSettings();
}

void Melvory::RenderSettingsPage() {
    bool changed = false;
    bool disconnect = false;
    {
        std::scoped_lock settingsLock(settingsMutex);
        OverlaySettings& s = overlaySettings;

        Section("Behavior");
        if (CheckboxWithTooltip("Show Overlay", &s.showOverlay, "Toggles the in-game overlay window on or off.")) {
            changed = true;
            QueueShowOverlayTask();
        }
        changed |= CheckboxWithTooltip("Hide When Not Playing", &s.hideWhenNotPlaying,
                                       "Automatically hides the overlay while Spotify is not actively playing a track.");
        bool customStatus;
        {
            std::scoped_lock lock(spotify->dataMutex);
            customStatus = spotify->displayCustomStatus;
        }
        if (CheckboxWithTooltip("Display Custom Status", &customStatus,
                                "Updates your online status with your current track.")) {
            changed = true;
            std::scoped_lock lock(spotify->dataMutex);
            spotify->displayCustomStatus = customStatus;
        }

        Section("Global Scale");
        changed |= ImGui::SliderFloat("Scale##global_scale", &s.globalScale, 0.5f, 2.5f, "%.2f");

        Section("Background");
        changed |= ImGui::SliderFloat("Width", &s.overlayWidth, 175.0f, 600.0f, "%.0f");
        changed |= ImGui::SliderFloat("Height", &s.overlayHeight, 60.0f, 220.0f, "%.0f");
        changed |= ImGui::SliderFloat("Background Rounding", &s.backgroundRounding, 0.0f, 24.0f, "%.1f");
        changed |= ColorEditWithAlpha("Background Color", s.backgroundColor, &s.backgroundAlpha);

        Section("Album Cover");
        changed |= CheckboxWithTooltip("Show Album Cover", &s.compactShowAlbumCover,
                                       "Renders the track album cover on the left side.");
        changed |= ImGui::SliderFloat("Padding", &s.albumCoverPadding, 0.0f, 24.0f, "%.1f");
        changed |= ImGui::SliderFloat("Scale##album_scale", &s.albumCoverScale, 0.1f, 1.0f, "%.2f");
        changed |= ImGui::SliderFloat("Rounding", &s.albumCoverRounding, 0.0f, 24.0f, "%.1f");
        changed |= ImGui::SliderInt("Opacity##album_opacity", &s.albumCoverAlpha, 0, 255, "%d");

        Section("Title/Author");
        changed |= ColorEditWithAlpha("Title Color", s.titleColor, &s.titleAlpha);
        changed |= ColorEditWithAlpha("Author Color", s.authorColor, &s.authorAlpha);
        changed |= ImGui::SliderFloat("Title X Offset", &s.titleXOffset, -120.0f, 120.0f, "%.1f");
        changed |= ImGui::SliderFloat("Title Y Offset", &s.titleYOffset, -20.0f, 120.0f, "%.1f");
        changed |= ImGui::SliderFloat("Author X Offset", &s.authorXOffset, -120.0f, 120.0f, "%.1f");
        changed |= ImGui::SliderFloat("Author Y Offset", &s.authorYOffset, -20.0f, 140.0f, "%.1f");
        changed |= ImGui::SliderFloat("Text Scroll Speed", &s.scrollSpeed, 5.0f, 180.0f, "%.0f");
        changed |= ImGui::SliderFloat("Text Wait Time", &s.waitTime, 0.0f, 8.0f, "%.1f");

        Section("Time Text");
        changed |= CheckboxWithTooltip("Show Time Text", &s.showTimeText, "Renders time text near the progress bar.");
        changed |= ColorEditWithAlpha("Text Color", s.timeTextColor, &s.timeTextAlpha);
        changed |= ImGui::SliderFloat("Y Offset", &s.timeTextOffsetY, 8.0f, 40.0f, "%.1f");
        changed |= CheckboxWithTooltip("Show Elapsed Time", &s.showElapsedTime, "Shows the elapsed playback time.");
        changed |= CheckboxWithTooltip("Show Total Duration", &s.showTotalDuration, "Shows the track total duration.");
        changed |= CheckboxWithTooltip("Only Show Time Left", &s.onlyShowTimeLeft,
                                       "Shows only remaining time (e.g. -1:23).");

        Section("Progress Bar");
        changed |= ColorEditWithAlpha("Progress Color", s.progressColor, &s.progressAlpha);
        changed |= ColorEditWithAlpha("Progress BG Color", s.progressBackgroundColor, &s.progressBackgroundAlpha);
        changed |= ImGui::SliderFloat("Progress Height", &s.progressHeight, 2.0f, 20.0f, "%.1f");
        changed |= ImGui::SliderFloat("Progress Rounding", &s.progressRounding, 0.0f, 20.0f, "%.1f");
        changed |= ImGui::SliderFloat("Progress Smoothness", &s.progressSmoothness, 0.5f, 30.0f, "%.1f");

        Section("Account");
        if (ImGui::Button("Disconnect Spotify")) {
            disconnect = true;
        } else {
            ImGui::SameLine();
            ImGui::TextColored(ImVec4(0.15f, 0.15f, 0.15f, 1.0f), "(?)");
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 1.0f, 1.0f, 1.0f));
                ImGui::TextUnformatted("Unlink Melvory with Spotify to re-enter app info.");
                ImGui::PopStyleColor();
                ImGui::EndTooltip();
            }
        }

        // A typed slider value can leave its range; it is back in range before it is saved.
        if (changed && !disconnect) ClampSettings();
    }
    if (disconnect) {
        DisconnectSpotify();
        return;
    }
    // The writer thread does the disk work; the frame only hands it a snapshot.
    if (changed) QueueSaveSettings();
}

// The credentials stay, so the authentication page shows them again.
void Melvory::DisconnectSpotify() {
    spotify->SignOut();
    // Tokens the load could not open are dropped with the others.
    settingsWriter.State().ForgetTokens();
    QueueSaveSettings();
}

// The command follows the setting as it is when the host runs the task, so two
// quick toggles both send the final state.
void Melvory::QueueShowOverlayTask() {
    if (!gameWrapper) return;
    std::weak_ptr<Melvory> weak = weak_from_this();
    gameWrapper->Execute([weak](GameWrapper*) {
        try {
            auto self = weak.lock();
            if (!self || !self->cvarManager) return;
            bool show;
            {
                std::scoped_lock lock(settingsMutex);
                show = overlaySettings.showOverlay;
            }
            self->cvarManager->executeCommand(std::string(show ? "openmenu " : "closemenu ") + kPluginName, true);
        } catch (...) {
            // Nothing may leave a task the host runs.
        }
    });
}
