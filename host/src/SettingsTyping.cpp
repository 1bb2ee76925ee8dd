#include "SettingsTyping.h"

#include <imgui_internal.h>

namespace {
// Frames to wait for an activation before giving up on the widget.
constexpr int kActivationFrames = 30;
}

void SettingsTyping::Type(std::string label, std::string text) {
    steps_.push_back(Step{std::move(label), std::move(text), false});
}

void SettingsTyping::Click(std::string label) { steps_.push_back(Step{std::move(label), {}, true}); }

void SettingsTyping::Fail(const std::string& why) {
    failure_ = why;
    steps_.clear();
    phase_ = Phase::Idle;
}

void SettingsTyping::BeforeNewFrame() {
    if (phase_ != Phase::Typing || steps_.empty() || charactersQueued_) return;
    ImGui::GetIO().AddInputCharactersUTF8(steps_.front().text.c_str());
    charactersQueued_ = true;
}

void SettingsTyping::BeforePluginSettings() {
    if (steps_.empty()) return;
    const Step& step = steps_.front();
    switch (phase_) {
        case Phase::Idle:
            id_ = ImGui::GetID(step.label.c_str());
            ImGui::ActivateItem(id_);
            // A text field takes the activation as a request for text input.
            if (!step.click) GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
            phase_ = Phase::Activating;
            frames_ = 0;
            return;
        case Phase::Activating:
            // A button is pressed in the frame it is activated; a text field
            // stays active from then on.
            if (step.click && frames_ >= 1) {
                phase_ = Phase::Settling;
                frames_ = 0;
                return;
            }
            if (!step.click && ImGui::GetActiveID() == id_) {
                phase_ = Phase::Typing;
                charactersQueued_ = false;
                return;
            }
            if (++frames_ > kActivationFrames) Fail("could not reach \"" + step.label + "\" in the settings tab");
            return;
        case Phase::Typing:
            // The characters went in with the frame before this one.
            if (charactersQueued_) {
                phase_ = Phase::Settling;
                frames_ = 0;
            }
            return;
        case Phase::Settling:
            ImGui::ClearActiveID();
            steps_.pop_front();
            phase_ = Phase::Idle;
            return;
    }
}
