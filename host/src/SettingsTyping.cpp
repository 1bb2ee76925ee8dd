#include "SettingsTyping.h"

#include <imgui_internal.h>

#include <algorithm>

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

// ImGui clips a widget out of view before it looks at the activation, so one
// below the visible part is never reached. Half a page at a time skips none;
// after the bottom the look starts again at the top.
void SettingsTyping::ScrollOn() {
    const float bottom = ImGui::GetScrollMaxY();
    if (bottom <= 0) return;
    const float y = ImGui::GetScrollY();
    ImGui::SetScrollY(y >= bottom ? 0.0f : std::min(bottom, y + ImGui::GetWindowHeight() * 0.5f));
}

bool SettingsTyping::Reached() const { return ImGui::GetActiveID() == id_ || GImGui->LastActiveId == id_; }

void SettingsTyping::EndRun() {
    if (steps_.empty() || !failure_.empty()) return;
    // Settling, or a click that the last frame pressed: the step took effect.
    const bool pressed = phase_ == Phase::Activating && steps_.front().click && Reached();
    if (phase_ == Phase::Settling || pressed) {
        steps_.pop_front();
        phase_ = Phase::Idle;
    }
    if (steps_.empty()) return;
    const bool typing = phase_ == Phase::Typing || (phase_ == Phase::Activating && Reached());
    Fail((typing ? "could not type into \"" : "could not reach \"") + steps_.front().label +
         "\" in the settings tab before the run ended");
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
            if (Reached()) {
                phase_ = step.click ? Phase::Settling : Phase::Typing;
                charactersQueued_ = false;
                frames_ = 0;
                return;
            }
            if (frames_ > step.patience) {
                Fail("could not reach \"" + step.label + "\" in the settings tab");
                return;
            }
            ScrollOn();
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
