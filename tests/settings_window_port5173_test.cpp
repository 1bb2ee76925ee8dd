// The settings tab driven like a user: mouse and keys go in through ImGuiIO,
// controls are found by their labels in the drawn frame.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "DrawReadback.h"
#include "OpenedPages.h"
#include "SettingsTestKit.h"
#include "overlay/ColorEditWithAlpha.h"
#include "spotify/AuthorizeUrl.h"

namespace {

TEST(ColorEditWithAlphaTest, EveryIntegerAlphaSurvivesTheRoundTrip) {
    for (int alpha = 0; alpha <= 255; ++alpha) {
        SCOPED_TRACE(alpha);
        EXPECT_EQ(AlphaFromUnit(AlphaToUnit(alpha)), alpha);
    }
    EXPECT_EQ(AlphaToUnit(300), 1.0f);
    EXPECT_EQ(AlphaToUnit(-3), 0.0f);
    EXPECT_EQ(AlphaFromUnit(1.5f), 255);
    EXPECT_EQ(AlphaFromUnit(0.5f), 128);  // rounded, not truncated
}

constexpr int kEnterKey = 13;

class SettingsWindowTest : public SettingsFixture {
protected:
    SettingsWindowTest() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 2000);
        io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    }
    ~SettingsWindowTest() override { plugin->spotify->StopAuthServer(); }

    void Authorise() {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->authenticated = true;
    }

    // One host frame with the tab shown; the drawn texts are kept for look-ups.
    void Frame() {
        host.NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 1900));
        ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoSavedSettings);
        plugin->RenderSettings();
        ImGui::End();
        texts = DrawnTexts(DrawnVertices(host.EndFrame()), ImGui::GetFont());
        ImGuiIO& io = ImGui::GetIO();
        io.ClearInputCharacters();
        io.KeysDown[kEnterKey] = false;
        io.KeyCtrl = false;
    }
    void MouseAt(ImVec2 pos, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = pos;
        io.MouseDown[0] = down;
    }
    // Press and release: the frame of the release is the one a button reports.
    void Click(ImVec2 pos, bool ctrl = false) {
        MouseAt(pos, true);
        ImGui::GetIO().KeyCtrl = ctrl;
        Frame();
        MouseAt(pos, false);
        Frame();
    }
    void Type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        Frame();
    }

    const DrawnText* FindText(const std::string& text, int occurrence = 0) {
        for (const DrawnText& t : texts)
            if (t.text == text && occurrence-- == 0) return &t;
        return nullptr;
    }
    ImVec2 Centre(const std::string& label, int occurrence = 0) {
        const DrawnText* t = FindText(label, occurrence);
        EXPECT_NE(t, nullptr) << label;
        if (t == nullptr) return ImVec2(-100, -100);
        return ImVec2(t->origin.x + t->width * 0.5f, t->origin.y + t->size * 0.5f);
    }
    // Sliders, inputs and colour swatches: the frame sits left of the label.
    ImRect FrameLeftOf(const std::string& label, int occurrence = 0) {
        const DrawnText* t = FindText(label, occurrence);
        EXPECT_NE(t, nullptr) << label;
        if (t == nullptr) return ImRect(-100, -100, -90, -90);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float top = t->origin.y - style.FramePadding.y;
        return ImRect(style.WindowPadding.x, top, t->origin.x - style.ItemInnerSpacing.x,
                      top + ImGui::GetFrameHeight());
    }
    std::size_t Saves() {
        const std::vector<std::string> lines = LogsWith("[Melvory/Info]: Saved Settings!");
        return lines.size();
    }
    nlohmann::json SavedDocument() { return nlohmann::json::parse(ReadSettings()); }

    std::vector<DrawnText> texts;
    OpenedPages pages{host};
};

TEST_F(SettingsWindowTest, TypedCredentialsChangeTheRecordButWriteNothing) {
    Frame();
    ASSERT_NE(FindText("Authentication"), nullptr);
    Click(FrameLeftOf("Client Id").GetCenter());
    Type("my-id");
    Click(FrameLeftOf("Client Secret").GetCenter());
    Type("s3cret");
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        EXPECT_EQ(plugin->spotify->clientId, "my-id");
        EXPECT_EQ(plugin->spotify->clientSecret, "s3cret");
    }
    // The secret is drawn masked.
    EXPECT_NE(FindText("my-id"), nullptr);
    EXPECT_TRUE(std::none_of(texts.begin(), texts.end(),
                             [](const DrawnText& t) { return t.text.find("s3cret") != std::string::npos; }));
    EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
    EXPECT_TRUE(pages.Wait(0).empty());
}

TEST_F(SettingsWindowTest, AuthenticateOpensTheAddressStartsTheServerAndSaves) {
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientId = "my-id";
        plugin->spotify->clientSecret = "s3cret";
    }
    Frame();
    Click(Centre("Authenticate"));
    const std::vector<std::string> opened = pages.Wait(1);
    ASSERT_EQ(opened.size(), 1u);
    std::string state;
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        state = plugin->spotify->authStates.back();
    }
    EXPECT_EQ(opened[0], BuildAuthorizeUrl("my-id", "http://127.0.0.1:5173/callback", state));
    EXPECT_TRUE(plugin->spotify->authServerRunning);
    ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    EXPECT_EQ(SavedDocument()["Auth"]["ClientId"], "my-id");
    EXPECT_EQ(ReadSettings().find("s3cret"), std::string::npos);

    Click(Centre("Authenticate"));  // again: the page again, the file again
    EXPECT_EQ(pages.Wait(2).size(), 2u);
    EXPECT_EQ(Saves(), 2u);
}

TEST_F(SettingsWindowTest, AuthenticateWithEmptyFieldsStillOpensThePageAndSaves) {
    Frame();
    Click(Centre("Authenticate"));
    const std::vector<std::string> opened = pages.Wait(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("client_id=&"), std::string::npos);
    EXPECT_TRUE(plugin->spotify->authServerRunning);
    EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
}

TEST_F(SettingsWindowTest, EachCheckboxTogglesItsSettingAndSavesOnce) {
    Authorise();
    struct {
        const char* label;
        bool OverlaySettings::*member;  // null: the client's custom-status switch
    } cases[] = {
        {"Show Overlay", &OverlaySettings::showOverlay},
        {"Hide When Not Playing", &OverlaySettings::hideWhenNotPlaying},
        {"Display Custom Status", nullptr},
        {"Show Album Cover", &OverlaySettings::compactShowAlbumCover},
        {"Show Time Text", &OverlaySettings::showTimeText},
        {"Show Elapsed Time", &OverlaySettings::showElapsedTime},
        {"Show Total Duration", &OverlaySettings::showTotalDuration},
        {"Only Show Time Left", &OverlaySettings::onlyShowTimeLeft},
    };
    auto value = [this](bool OverlaySettings::*member) {
        if (member != nullptr) return overlaySettings.*member;
        std::scoped_lock lock(plugin->spotify->dataMutex);
        return plugin->spotify->displayCustomStatus;
    };
    Frame();
    std::size_t saves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const bool before = value(c.member);
        Click(Centre(c.label));
        EXPECT_EQ(value(c.member), !before);
        EXPECT_EQ(Saves(), ++saves);
    }
    EXPECT_EQ(SavedDocument()["Features"]["CustomOnlineStatus"], true);
}

TEST_F(SettingsWindowTest, HoveringACheckboxShowsItsTooltipAsPlainText) {
    Authorise();
    Frame();
    MouseAt(Centre("Hide When Not Playing"), false);
    Frame();
    Frame();
    EXPECT_NE(FindText("Automatically hides the overlay while Spotify is not actively playing a track."), nullptr);
}

TEST_F(SettingsWindowTest, ShowOverlayQueuesATaskThatSendsTheFinalState) {
    Authorise();
    Frame();
    Click(Centre("Show Overlay"));
    EXPECT_EQ(host.PendingTaskCount(), 1u);
    EXPECT_TRUE(host.Commands().empty());  // the tab itself sends nothing
    host.RunTasks();
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"closemenu Melvory"}));

    host.ClearRecords();
    Click(Centre("Show Overlay"));
    Click(Centre("Show Overlay"));
    host.RunTasks();
    // On, then off again: both tasks send the state at the time they run.
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"closemenu Melvory", "closemenu Melvory"}));
}

TEST_F(SettingsWindowTest, AQueuedTaskOutlivingThePluginSendsNothing) {
    Authorise();
    Frame();
    Click(Centre("Show Overlay"));
    plugin->spotify->StopAuthServer();
    plugin.reset();
    host.RunTasks();
    EXPECT_TRUE(host.Commands().empty());
    plugin = std::make_shared<Melvory>();  // for the fixture's tear-down
    plugin->spotify = std::make_shared<SpotifyAPI>();
}

TEST_F(SettingsWindowTest, DraggingASliderClampsAndSavesOncePerFrameOfMovement) {
    Authorise();
    overlaySettings.padding = 30.0f;  // out of range, no control: only a clamp moves it
    Frame();
    const ImRect frame = FrameLeftOf("Width");
    const ImVec2 start = frame.GetCenter();

    MouseAt(start, true);
    Frame();
    EXPECT_EQ(Saves(), 1u);
    EXPECT_EQ(overlaySettings.padding, 24.0f);
    const float pressed = overlaySettings.overlayWidth;
    EXPECT_NE(pressed, 225.0f);

    for (int step = 1; step <= 3; ++step) {
        overlaySettings.padding = 30.0f;
        MouseAt(ImVec2(start.x + 10.0f * step, start.y), true);
        Frame();
        EXPECT_EQ(Saves(), 1u + step);
        EXPECT_EQ(overlaySettings.padding, 24.0f);
    }
    EXPECT_GT(overlaySettings.overlayWidth, pressed);

    overlaySettings.padding = 30.0f;
    Frame();  // held still: nothing changed
    MouseAt(ImVec2(start.x + 30.0f, start.y), false);
    Frame();
    EXPECT_EQ(Saves(), 4u);
    EXPECT_EQ(overlaySettings.padding, 30.0f);
}

TEST_F(SettingsWindowTest, ATypedValueOutsideTheRangeIsClampedBeforeTheSave) {
    Authorise();
    Frame();
    Click(FrameLeftOf("Text Wait Time").GetCenter(), /*ctrl=*/true);  // Ctrl+click types a value
    const std::size_t before = Saves();
    Type("-5");
    EXPECT_EQ(overlaySettings.waitTime, 0.0f);
    EXPECT_EQ(Saves(), before + 1);
    EXPECT_EQ(SavedDocument()["Style"]["TitleAuthor"]["WaitTime"], 0.0);
}

TEST_F(SettingsWindowTest, EditingAColourKeepsItsAlphaAndClampsTheComponents) {
    Authorise();
    overlaySettings.backgroundColor[0] = 1.5f;  // from a hand-edited file
    overlaySettings.backgroundAlpha = 77;
    Frame();
    Frame();
    EXPECT_EQ(overlaySettings.backgroundColor[0], 1.5f);  // shown clamped, stored as loaded

    Click(FrameLeftOf("Background Color").GetCenter());
    Frame();  // a popup shows from the frame after it opens
    // The picker repeats the label at its top; its colour square follows.
    const DrawnText* pickerLabel = FindText("Background Color", 1);
    ASSERT_NE(pickerLabel, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 square(pickerLabel->origin.x + 60.0f,
                        pickerLabel->origin.y + pickerLabel->size + 2 * style.ItemSpacing.y + 60.0f);
    const std::size_t before = Saves();
    MouseAt(square, true);
    Frame();
    MouseAt(square, false);
    Frame();
    EXPECT_GT(Saves(), before);
    EXPECT_EQ(overlaySettings.backgroundAlpha, 77);
    for (float component : overlaySettings.backgroundColor) {
        EXPECT_GE(component, 0.0f);
        EXPECT_LE(component, 1.0f);
    }
    EXPECT_NE(overlaySettings.backgroundColor[0], 1.5f);
    EXPECT_EQ(SavedDocument()["Style"]["Background"]["Alpha"], 77);
}

TEST_F(SettingsWindowTest, DisconnectClearsTheSessionKeepsTheCredentialsAndSavesUnclamped) {
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        SpotifyAPI& s = *plugin->spotify;
        s.authenticated = true;
        s.clientId = "my-id";
        s.clientSecret = "s3cret";
        s.accessToken = "access";
        s.refreshToken = "refresh";
        s.tokenType = "Bearer";
        s.tokenExpiry = 123;
        s.trackTitle = "Song";
        s.artists = "Band";
        s.albumCoverUrl = "https://i.example/c";
        s.isPlaying = true;
        s.isLocal = true;
        s.displayCustomStatus = true;
        s.progressMs = 5;
        s.durationMs = 6;
        s.timestamp = 7;
    }
    overlaySettings.padding = 30.0f;
    Frame();
    Click(Centre("Disconnect Spotify"));
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        const SpotifyAPI& s = *plugin->spotify;
        EXPECT_FALSE(s.authenticated);
        EXPECT_TRUE(s.accessToken.empty());
        EXPECT_TRUE(s.refreshToken.empty());
        EXPECT_TRUE(s.tokenType.empty());
        EXPECT_EQ(s.tokenExpiry, 0);
        EXPECT_EQ(s.trackTitle, "Not Playing");
        EXPECT_EQ(s.artists, "Not Playing");
        EXPECT_TRUE(s.albumCoverUrl.empty());
        EXPECT_FALSE(s.isPlaying);
        EXPECT_EQ(s.progressMs, 0);
        EXPECT_EQ(s.durationMs, 0);
        EXPECT_EQ(s.timestamp, 0);
        EXPECT_EQ(s.clientId, "my-id");
        EXPECT_EQ(s.clientSecret, "s3cret");
        EXPECT_TRUE(s.displayCustomStatus);
        EXPECT_TRUE(s.isLocal);
    }
    EXPECT_EQ(Saves(), 1u);
    EXPECT_EQ(overlaySettings.padding, 30.0f);
    EXPECT_EQ(SavedDocument()["Style"]["Padding"], 30.0);
    EXPECT_EQ(SavedDocument()["Auth"]["ClientId"], "my-id");

    Frame();  // the authentication page is back
    EXPECT_NE(FindText("Authentication"), nullptr);
    EXPECT_NE(FindText("my-id"), nullptr);
}

TEST_F(SettingsWindowTest, TheMarkerBesideDisconnectExplainsItInWhite) {
    Authorise();
    Frame();
    const DrawnText* marker = FindText("(?)");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->col, ImGui::ColorConvertFloat4ToU32(ImVec4(0.15f, 0.15f, 0.15f, 1.0f)));
    MouseAt(Centre("(?)"), false);
    Frame();
    Frame();
    const DrawnText* tooltip = FindText("Unlink Melvory with Spotify to re-enter app info.");
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->col, IM_COL32_WHITE);
}

TEST_F(SettingsWindowTest, WithoutAClientNothingIsDrawn) {
    plugin->spotify.reset();
    Frame();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Settings");  // the host window's own title
    plugin->spotify = std::make_shared<SpotifyAPI>();
}

}  // namespace
