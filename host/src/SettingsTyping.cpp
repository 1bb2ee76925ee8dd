#include "SettingsTyping.h"

#include <imgui_internal.h>

void SettingsTyping::Type(std::string label, std::string text, int patienceFrames) {
    steps_.push_back(Step{std::move(label), std::move(text), false, patienceFrames});
}

void SettingsTyping::Click(std::string label, int patienceFrames) {
    steps_.push_back(Step{std::move(label), {}, true, patienceFrames});
}

void SettingsTyping::Fail(const std::string& why) {
    failure_ = why;
    steps_.clear();
    phase_ = Phase::Idle;
}

void SettingsTyping::Activate(const Step& step) {
    ImGui::ActivateItem(id_);
    // A text field takes the activation as a request for text input.
    if (!step.click) GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;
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
            // Only this step's activation may count as reaching the widget.
            GImGui->LastActiveId = 0;
            Activate(step);
            phase_ = Phase::Activating;
            frames_ = 0;
            return;
        case Phase::Activating: {
            // An activation queued in frame k takes effect while frame k+1
            // draws the widget; frame k+2 sees whether it did. Only then is
            // it queued again, so a widget is never activated twice.
            if (++frames_ % 2 == 1) return;
            const bool reached = ImGui::GetActiveID() == id_ || GImGui->LastActiveId == id_;
            if (reached) {
                phase_ = step.click ? Phase::Settling : Phase::Typing;
                charactersQueued_ = false;
                frames_ = 0;
                return;
            }
            if (frames_ / 2 > step.patience) {
                Fail("could not reach \"" + step.label + "\" in the settings tab");
                return;
            }
            Activate(step);
            return;
        }
        case Phase::Typing:
            // The characters went in with the frame before this one.
            if (charactersQueued_) {
                phase_ = Phase::Settling;
                frames_ = 0;
            }
            return;
        case Phase::Settling:
            if (ImGui::GetActiveID() == id_) ImGui::ClearActiveID();
            steps_.pop_front();
            phase_ = Phase::Idle;
            return;
    }
}
