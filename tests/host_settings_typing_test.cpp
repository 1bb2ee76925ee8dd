#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_stdlib.h>

#include "SettingsTyping.h"

namespace {

// A settings tab of the plugin's shape, drawn by the test in the same ID scope
// the typing works in.
class SettingsTypingTest : public ::testing::Test {
protected:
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
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::Begin("Settings");
        typing.BeforePluginSettings();
        ImGui::InputText("Client Id", &clientId);
        ImGui::InputText("Client Secret", &clientSecret, ImGuiInputTextFlags_Password);
        if (ImGui::Button("Authenticate")) ++presses;
        // A page that shows up later, as the settings page after authorising.
        if (++frames > 12) ImGui::Checkbox("Display Custom Status", &customStatus);
        ImGui::End();
        ImGui::Render();
    }

    ImGuiContext* context_ = nullptr;
    SettingsTyping typing;
    std::string clientId, clientSecret;
    int presses = 0;
    int frames = 0;
    bool customStatus = false;
};

TEST_F(SettingsTypingTest, TypesIntoTextFieldsAndPressesTheButton) {
    typing.Type("Client Id", "abc123");
    typing.Type("Client Secret", "s3cr\xc3\xa9t");
    typing.Click("Authenticate");
    for (int i = 0; i < 40 && !typing.Done(); ++i) Frame();
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_TRUE(typing.Done());
    EXPECT_EQ(typing.Failure(), "");
    EXPECT_EQ(clientId, "abc123");
    EXPECT_EQ(clientSecret, "s3cr\xc3\xa9t");
    EXPECT_EQ(presses, 1);
}

TEST_F(SettingsTypingTest, WaitsForAWidgetAndClicksItOnce) {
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

}  // namespace
