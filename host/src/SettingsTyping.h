#pragma once
// Types into and clicks on a plugin's settings tab as a user would, through
// ImGui's own input: a step names a widget by its label, the host activates
// it (keyboard-style activation, queued for the next frame) and feeds the
// characters through ImGui's input queue. A widget scrolled out of view is
// looked for further down the page, as a user scrolls to it.
#include <deque>
#include <string>

#include <imgui.h>

class SettingsTyping {
public:
    // `patienceFrames`: how long to wait for the widget to appear.
    void Type(std::string label, std::string text, int patienceFrames = 30);
    void Click(std::string label, int patienceFrames = 30);

    // Before ImGui::NewFrame: hands queued characters to ImGui.
    void BeforeNewFrame();
    // Inside the tab, in the ID scope the plugin draws in, before it draws.
    void BeforePluginSettings();

    bool Done() const { return steps_.empty(); }
    // Set once a widget could not be reached; the remaining steps are dropped.
    const std::string& Failure() const { return failure_; }
    // At the end of the run: a step that has not taken effect yet (a click
    // not pressed, text not typed in) becomes the failure.
    void EndRun();

private:
    struct Step {
        std::string label;
        std::string text;
        bool click = false;
        int patience = 30;
    };
    enum class Phase { Idle, Activating, Typing, Settling };

    void Activate(const Step& step);
    void ScrollOn();
    // The current step's widget took the activation.
    bool Reached() const;
    void Fail(const std::string& why);

    std::deque<Step> steps_;
    Phase phase_ = Phase::Idle;
    ImGuiID id_ = 0;
    int frames_ = 0;
    bool charactersQueued_ = false;
    std::string failure_;
};
