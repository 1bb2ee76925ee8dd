/*
 * Tests DrawHostSettingsWindow, the host's window around a plugin's settings page, at display
 * sizes from the smallest to the largest the host accepts. At each size a SettingsTyping run fills
 * the authentication page, presses Authenticate, then reaches the bottom and top buttons of the
 * taller page that follows. Every widget must therefore be reachable by scrolling inside the
 * window. The window's rectangle, looked up by its title each frame, must stay on the display.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "HostSettingsWindow.h"
#include "SettingsTyping.h"

namespace {

// A tab of the plugin's shape: the authentication page, then a settings page
// taller than the window, with a button at its top and one at its bottom.
class PageOfThePluginsShape : public BakkesMod::Plugin::PluginSettingsWindow {
public:
    // Chooses the page by presses: the login form until Authenticate is pressed, then a page 1500
    // pixels tall with a button above and below.
    void RenderSettings() override {
        if (presses == 0) {
            ImGui::InputText("Client Id", &clientId);
            ImGui::InputText("Client Secret", &clientSecret, ImGuiInputTextFlags_Password);
            if (ImGui::Button("Authenticate")) ++presses;
            return;
        }
        if (ImGui::Button("Show Overlay")) ++tops;
        ImGui::Dummy(ImVec2(10, 1500));
        if (ImGui::Button("Disconnect Spotify")) ++bottoms;
    }
    std::string GetPluginName() override { return "Melvory"; }
    void SetImGuiContext(std::uintptr_t) override {}

    std::string clientId, clientSecret;
    int presses = 0, tops = 0, bottoms = 0;
};

TEST(HostSettingsWindowTest, StaysOnTheDisplayAndEveryWidgetIsReachedAtEverySize) {
    const struct {
        const char* name;
        ImVec2 display;
    } cases[] = {
        {"smallest the host takes", {320, 240}},
        {"narrow and tall", {320, 720}},
        {"small", {400, 480}},
        {"a little narrower than the window's place", {700, 400}},
        {"default", {1280, 720}},
        {"largest the host takes", {7680, 4320}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = c.display;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

        PageOfThePluginsShape page;
        SettingsTyping typing;
        typing.Type("Client Id", "abc");
        typing.Type("Client Secret", "xyz");
        typing.Click("Authenticate");
        typing.Click("Disconnect Spotify", 60);
        typing.Click("Show Overlay", 60);
        bool open = true;
        ImRect rect;
        // At most 300 frames; the loop ends as soon as the typing is done.
        for (int frame = 0; frame < 300 && !typing.Done(); ++frame) {
            typing.BeforeNewFrame();
            io.DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            DrawHostSettingsWindow(&open, &page, "Melvory", &typing);
            // Only the last frame's rectangle is kept for the checks below.
            rect = ImGui::FindWindowByName("Settings (F2)")->Rect();
            ImGui::Render();
        }
        EXPECT_TRUE(typing.Done());
        EXPECT_EQ(typing.Failure(), "");
        EXPECT_EQ(page.clientId, "abc");
        EXPECT_EQ(page.presses, 1);
        EXPECT_EQ(page.bottoms, 1);
        EXPECT_EQ(page.tops, 1);
        EXPECT_GE(rect.Min.x, 0);
        EXPECT_GE(rect.Min.y, 0);
        EXPECT_LE(rect.Max.x, c.display.x);
        EXPECT_LE(rect.Max.y, c.display.y);
        // Each size gets its own context, destroyed here, so no window position or scroll carries
        // into the next row.
        ImGui::DestroyContext(context);
    }
}

}  // namespace
