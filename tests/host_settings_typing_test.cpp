/*
 * Tests SettingsTyping, which carries out queued Type and Click steps on widgets of a settings
 * tab, found by label, over a series of ImGui frames. Each frame calls BeforeNewFrame before
 * NewFrame and BeforePluginSettings at the start of the page, so the typing works in the same ID
 * scope as the widgets. Steps run in order; a Click may wait a given number of frames for a widget
 * that appears later, and a step whose widget cannot be reached fails with its label while the
 * later steps are left undone. EndRun stops a run early and names the step that had not taken
 * effect, but keeps any failure already recorded.
 */
#include <gtest/gtest.h>

#include <functional>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "SettingsTyping.h"

namespace {

// A settings tab of the plugin's shape, drawn by the test in the same ID scope
// the typing works in.
class SettingsTypingTest : public ::testing::Test {
protected:
    // A fresh context per test, with no ini file so no saved window state carries over; the font
    // atlas is built because NewFrame needs it.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800, 600);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    void Frame() {
        typing.BeforeNewFrame();
        // A fixed delta time, so frame counts rather than wall time drive any waiting.
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("Settings");
        if (tall) {
            TallPage();
        } else {
            typing.BeforePluginSettings();
            ImGui::InputText("Client Id", &clientId);
            ImGui::InputText("Client Secret", &clientSecret, ImGuiInputTextFlags_Password);
            if (ImGui::Button("Authenticate")) ++presses;
            // A page that shows up later, as the settings page after authorising.
            if (++frames > 12) ImGui::Checkbox("Display Custom Status", &customStatus);
        }
        ImGui::End();
        ImGui::Render();
    }

    // Longer than its scrolling child, as the settings page is in the host's
    // window: one button at the top, one far below the visible part.
    void TallPage() {
        // A child 200 pixels high holding a 1500-pixel dummy puts the bottom button far out of
        // view.
        ImGui::BeginChild("##plugin-settings", ImVec2(300, 200), true);
        typing.BeforePluginSettings();
        if (ImGui::Button("Show Overlay")) ++tops;
        ImGui::Dummy(ImVec2(10, 1500));
        if (ImGui::Button("Disconnect Spotify")) ++bottoms;
        ImGui::EndChild();
    }

    // A new context and page, for the next row of a table.
    void Restart() {
        TearDown();
        SetUp();
        // The typing is replaced after the new context so nothing from the last row's context
        // remains.
        typing = SettingsTyping();
        clientId.clear();
        clientSecret.clear();
        presses = frames = tops = bottoms = 0;
        customStatus = false;
    }

    // Frames until `stop` holds after one, at most `limit`.
    void FramesUntil(const std::function<bool()>& stop, int limit = 200) {
        // Stops after the first frame in which stop holds, so a case's last frame is exactly the
        // one that met it.
        for (int i = 0; i < limit; ++i) {
            Frame();
            if (stop()) return;
        }
        ADD_FAILURE() << "still waiting after " << limit << " frames";
    }

    ImGuiContext* context_ = nullptr;
    SettingsTyping typing;
    std::string clientId, clientSecret;
    int presses = 0;
    int frames = 0;
    bool customStatus = false;
    bool tall = false;
    int tops = 0, bottoms = 0;
};

TEST_F(SettingsTypingTest, TypesIntoTextFieldsAndPressesTheButton) {
    typing.Type("Client Id", "abc123");
    typing.Type("Client Secret", "s3cr\xc3\xa9t");
    typing.Click("Authenticate");
    // Frames until the typing is done, then three more so a second press or retyping would show in
    // the counts.
    for (int i = 0; i < 40 && !typing.Done(); ++i) Frame();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(typing.Done());
    EXPECT_EQ(typing.Failure(), "");
    EXPECT_EQ(clientId, "abc123");
    EXPECT_EQ(clientSecret, "s3cr\xc3\xa9t");
    EXPECT_EQ(presses, 1);
}

TEST_F(SettingsTypingTest, WaitsForAWidgetAndClicksItOnce) {
    // May wait up to 60 frames; the checkbox comes at frame 13. The two Authenticate clicks are
    // two steps, each pressing once, so presses ends at 2.
    typing.Click("Display Custom Status", 60);
    typing.Click("Authenticate");
    typing.Click("Authenticate");
    for (int i = 0; i < 80 && !typing.Done(); ++i) Frame();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(typing.Failure(), "");
    EXPECT_TRUE(customStatus);
    EXPECT_EQ(presses, 2);
}

TEST_F(SettingsTypingTest, GivesUpOnAWidgetThatIsNotThere) {
    typing.Type("Client Key", "x");
    typing.Click("Authenticate");
    for (int i = 0; i < 100 && !typing.Done(); ++i) Frame();
    EXPECT_TRUE(typing.Done());
    EXPECT_EQ(typing.Failure(), "could not reach \"Client Key\" in the settings tab");
    EXPECT_EQ(presses, 0);
    EXPECT_EQ(clientId, "");
}

TEST_F(SettingsTypingTest, ScrollsToAWidgetOutOfViewAndBackUp) {
    // ImGui clips a widget out of view before it sees an activation.
    tall = true;
    // Bottom first, then top, so the typing must scroll down to reach one and back up for the
    // other.
    typing.Click("Disconnect Spotify", 60);
    typing.Click("Show Overlay", 60);
    FramesUntil([&] { return typing.Done(); });
    EXPECT_EQ(typing.Failure(), "");
    EXPECT_EQ(bottoms, 1);
    EXPECT_EQ(tops, 1);
}

TEST_F(SettingsTypingTest, ARunEndingBeforeAStepTookEffectNamesIt) {
    const struct {
        const char* name;
        std::function<bool()> endAfter;  // the run's last frame
        std::string failure;
        std::string clientId;
        int presses;
    } cases[] = {
        {"at once", [] { return true; }, "could not reach \"Client Id\" in the settings tab before the run ended", "", 0},
        {"with the field active, before the text",
         [] { return ImGui::GetActiveID() != 0; },
         "could not type into \"Client Id\" in the settings tab before the run ended", "", 0},
        {"with the text in", [&] { return clientId == "abc"; },
         "could not reach \"Authenticate\" in the settings tab before the run ended", "abc", 0},
        {"in the frame of the press", [&] { return presses > 0; }, "", "abc", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        typing.Type("Client Id", "abc");
        typing.Click("Authenticate");
        // endAfter picks the run's last frame, and EndRun then names the first step not yet done:
        // ending once clientId is "abc" leaves the Authenticate click unreached.
        FramesUntil(c.endAfter);
        typing.EndRun();
        EXPECT_TRUE(typing.Done());
        EXPECT_EQ(typing.Failure(), c.failure);
        EXPECT_EQ(clientId, c.clientId);
        EXPECT_EQ(presses, c.presses);
    }
}

TEST_F(SettingsTypingTest, EndingTheRunAfterAFailedWaitKeepsThatFailure) {
    // The click waits only 4 frames for a missing widget and fails before the run ends; EndRun
    // must not replace that message with its "before the run ended" one.
    typing.Click("Client Key", 4);
    FramesUntil([&] { return typing.Done(); });
    typing.EndRun();
    EXPECT_EQ(typing.Failure(), "could not reach \"Client Key\" in the settings tab");
}

}  // namespace
