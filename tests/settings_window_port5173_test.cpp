// The settings tab driven like a user: mouse and keys go in through ImGuiIO,
// controls are found by their labels in the drawn frame.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include "Clock.h"
#include "DrawReadback.h"
#include "ImageBytes.h"
#include "LoopbackBrowser.h"
#include "ManualClock.h"
#include "OpenedPages.h"
#include "PluginThreads.h"
#include "ProtectedText.h"
#include "SettingsTestKit.h"
#include "platform/Protect.h"
#include "overlay/ColorEditWithAlpha.h"
#include "overlay/CompactOverlay.h"
#include "overlay/CoverFileName.h"
#include "spotify/AuthorizeUrl.h"

// Reaches the client's poll, code exchange and loopback server.
struct SpotifyAPITestPeer {
    static void Poll(SpotifyAPI& api) { api.FetchMediaDataInternal(true); }
    static void Exchange(SpotifyAPI& api, const std::string& code) { api.ExchangeCode(code); }
    static void RunAuthServer(SpotifyAPI& api) { api.RunAuthServer(); }
};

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

    // One host frame with the tab shown; the drawn texts are kept for look-ups
    // unless `readBack` is false (the read-back costs more than the frame).
    void Frame(bool readBack = true) {
        ImDrawData* drawn = DrawSettingsTab();
        if (readBack) {
            vertices = DrawnVertices(drawn);
            texts = DrawnTexts(vertices, ImGui::GetFont());
        }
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
    // Saves are written by the writer thread: both wait for it first.
    std::size_t Saves() {
        WaitForWriter();
        const std::vector<std::string> lines = LogsWith("[Melvory/Info]: Saved Settings!");
        return lines.size();
    }
    nlohmann::json SavedDocument() {
        WaitForWriter();
        return nlohmann::json::parse(ReadSettings());
    }

    // A newly loaded plugin, signed in and showing a track, with nothing out;
    // the token expires `expiresInSeconds` from now.
    void SignedIn(std::int64_t expiresInSeconds = 3600) {
        LoadSignedIn(expiresInSeconds);
        {
            std::scoped_lock lock(plugin->spotify->dataMutex);
            SpotifyAPI& c = *plugin->spotify;
            c.trackTitle = "Song";
            c.artists = "Band";
            c.albumCoverUrl = "https://i.example/song";
            c.progressMs = 5;
            c.durationMs = 6;
            c.isPlaying = true;
        }
        // Whatever a failed row left out is not this row's.
        host.DropPending();
        host.ClearRecords();
    }
    std::string RecordText() {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        const SpotifyAPI& c = *plugin->spotify;
        return fmt::format("{} / {} / {} / {} of {} at {} / playing {} explicit {} local {} / signed in {} / {} {} {}",
                           c.trackTitle, c.artists, c.albumCoverUrl, c.progressMs, c.durationMs, c.timestamp,
                           c.isPlaying, c.isExplicit, c.isLocal, c.authenticated, c.accessToken, c.refreshToken,
                           c.tokenExpiry);
    }
    std::string FileState() {
        if (!std::filesystem::exists(SettingsFile())) return "<none>";
        return std::to_string(std::filesystem::last_write_time(SettingsFile()).time_since_epoch().count()) + "\n" +
               ReadSettings();
    }
    // The three ends of a login, each on the thread that makes it: the frame
    // for "Disconnect Spotify", a host thread for a new login's token reply,
    // the host's unload call.
    struct LoginEnd {
        const char* name;
        std::function<void()> happen;
    };
    std::vector<LoginEnd> LoginEnds() {
        return {
            {"Disconnect Spotify",
             [this] {
                 Frame();
                 Click(Centre("Disconnect Spotify"));
                 WaitForWriter();
             }},
            {"a new login with other tokens",
             [this] {
                 SpotifyAPITestPeer::Exchange(*plugin->spotify, "code-2");
                 ASSERT_GT(host.PendingHttpCount(), 0u);
                 // The exchange is the last request sent.
                 host.CompleteAt(host.PendingHttpCount() - 1, 200,
                                 R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":3600})");
                 WaitForWriter();
             }},
            {"onUnload", [this] { plugin->onUnload(); }},
        };
    }

    // The browser's redirect of a login of this plugin's own, `query` after
    // the state; `page` gets what the browser was shown.
    void RedirectLater(std::future<std::string>& page, const std::string& query) {
        const std::string url = plugin->spotify->NewAuthorizeUrl();
        SpotifyAPITestPeer::RunAuthServer(*plugin->spotify);
        ASSERT_TRUE(WaitUntil([&] { return plugin->spotify->authServer.is_running(); }));
        page = std::async(std::launch::async, [url, query] {
            return BrowserPage("/callback?state=" + url.substr(url.find("&state=") + 7) + query);
        });
    }

    std::vector<DrawnVertex> vertices;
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
    WaitForWriter();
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
    WaitForWriter();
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
    WaitForWriter();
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

// The frame hands snapshots over and never waits for the disk: with the
// writer held in its first save, a thousand frames of dragging still run,
// and all of them end in one more write of the last values.
TEST_F(SettingsWindowTest, ABurstOfChangesIsWrittenOffTheFrameInFewWritesEndingAtTheLastValues) {
    const std::string saved = "[Melvory/Info]: Saved Settings!";
    Authorise();
    Frame();
    const ImVec2 start = FrameLeftOf("Width").GetCenter();
    LogGate gate(host);
    gate.HoldAt(saved);
    MouseAt(start, true);
    Frame();
    ASSERT_TRUE(gate.WaitUntilHeld());
    int changes = 1;
    for (int frame = 1; frame < 1000; ++frame) {
        const float before = overlaySettings.overlayWidth;
        MouseAt(ImVec2(start.x - 100.0f + 2.0f * static_cast<float>(frame % 100), start.y), true);
        Frame(false);
        changes += overlaySettings.overlayWidth != before;
    }
    MouseAt(ImVec2(start.x, start.y), false);
    EXPECT_GE(changes, 990);
    gate.Release();

    EXPECT_EQ(Saves(), 2u);
    EXPECT_EQ(SavedDocument()["Overlay"]["OverlayWidth"], static_cast<double>(overlaySettings.overlayWidth));
    const std::vector<std::thread::id> writers = gate.ThreadsOf(saved);
    ASSERT_EQ(writers.size(), 2u);
    EXPECT_NE(writers[0], std::this_thread::get_id());
    EXPECT_EQ(writers[1], writers[0]);
}

// A token reply's save goes through the same writer, and its thread goes on
// once the new tokens are on disk.
TEST_F(SettingsWindowTest, TokenSavesFromAReplyThreadGoThroughTheSameWriter) {
    const std::string saved = "[Melvory/Info]: Saved Settings!";
    LogGate gate(host);
    plugin->onLoad();
    Authorise();
    Frame();
    Click(Centre("Show Album Cover"));
    std::thread::id replyThread;
    std::thread reply([&] {
        replyThread = std::this_thread::get_id();
        std::function<void()> saver;
        {
            std::scoped_lock lock(plugin->spotify->dataMutex);
            plugin->spotify->refreshToken = "AQnew-refresh";
            saver = plugin->spotify->onTokensChanged;
        }
        ASSERT_TRUE(saver);
        saver();
    });
    reply.join();
    std::string clear, error;
    const nlohmann::json document = nlohmann::json::parse(ReadSettings());
    ASSERT_TRUE(UnprotectText(document["Auth"]["RefreshToken"].get<std::string>(), clear, error)) << error;
    EXPECT_EQ(clear, "AQnew-refresh");
    EXPECT_EQ(document["Overlay"]["CompactShowAlbumCover"], true);

    WaitForWriter();
    const std::vector<std::thread::id> writers = gate.ThreadsOf(saved);
    ASSERT_FALSE(writers.empty());
    for (std::thread::id writer : writers) {
        EXPECT_EQ(writer, writers[0]);
        EXPECT_NE(writer, std::this_thread::get_id());
        EXPECT_NE(writer, replyThread);
    }
    plugin->onUnload();
}

TEST_F(SettingsWindowTest, UnloadRightAfterAChangeReturnsWithTheChangeOnDisk) {
    Authorise();
    Frame();
    Click(Centre("Show Album Cover"));
    plugin->onUnload();
    EXPECT_EQ(nlohmann::json::parse(ReadSettings())["Overlay"]["CompactShowAlbumCover"], true);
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

// Ctrl+click and "*1e39" on a slider at 0 stores 0 x inf, a NaN that neither
// bound comparison moves; the card's next frame then draws that part with NaN
// corners (the cover's rounded image ends the process). Every float slider:
// a number in range by the end of the frame, a number on disk, and the card
// still drawing the setting's part with a cover shown.
TEST_F(SettingsWindowTest, ANaNTypedIntoAnySliderLeavesANumberTheCardDraws) {
    enum Part { kBackground, kCover, kTitle, kArtists, kTimeText, kProgressBar };
    using S = OverlaySettings;
    const struct {
        const char* label;  // as drawn
        int occurrence;     // of that label on the page
        float S::*member;
        float low, high;
        const char* key;  // where the file holds it
        Part part;
    } rows[] = {
        {"Scale", 0, &S::globalScale, 0.5f, 2.5f, "/Overlay/GlobalScale", kTitle},
        {"Width", 0, &S::overlayWidth, 175, 600, "/Overlay/OverlayWidth", kBackground},
        {"Height", 0, &S::overlayHeight, 60, 220, "/Overlay/OverlayHeight", kBackground},
        {"Background Rounding", 0, &S::backgroundRounding, 0, 24, "/Style/Background/Rounding", kBackground},
        {"Padding", 0, &S::albumCoverPadding, 0, 24, "/Style/AlbumCover/Padding", kCover},
        {"Scale", 1, &S::albumCoverScale, 0.1f, 1.0f, "/Style/AlbumCover/Scale", kCover},
        {"Rounding", 0, &S::albumCoverRounding, 0, 24, "/Style/AlbumCover/Rounding", kCover},
        {"Title X Offset", 0, &S::titleXOffset, -120, 120, "/Style/TitleAuthor/TitleXOffset", kTitle},
        {"Title Y Offset", 0, &S::titleYOffset, -20, 120, "/Style/TitleAuthor/TitleYOffset", kTitle},
        {"Author X Offset", 0, &S::authorXOffset, -120, 120, "/Style/TitleAuthor/AuthorXOffset", kArtists},
        {"Author Y Offset", 0, &S::authorYOffset, -20, 140, "/Style/TitleAuthor/AuthorYOffset", kArtists},
        {"Text Scroll Speed", 0, &S::scrollSpeed, 5, 180, "/Style/TitleAuthor/ScrollSpeed", kTitle},
        {"Text Wait Time", 0, &S::waitTime, 0, 8, "/Style/TitleAuthor/WaitTime", kTitle},
        {"Y Offset", 0, &S::timeTextOffsetY, 8, 40, "/Style/TimeText/OffsetY", kTimeText},
        {"Progress Height", 0, &S::progressHeight, 2, 20, "/Style/ProgressBar/Height", kProgressBar},
        {"Progress Rounding", 0, &S::progressRounding, 0, 20, "/Style/ProgressBar/Rounding", kProgressBar},
        {"Progress Smoothness", 0, &S::progressSmoothness, 0.5f, 30, "/Style/ProgressBar/Smoothness", kProgressBar},
    };
    // Each part in a colour of its own; the cover by its texture.
    const ImU32 background = IM_COL32(25, 51, 76, 255), title = IM_COL32(255, 0, 0, 255),
                artists = IM_COL32(0, 255, 0, 255), time = IM_COL32(0, 0, 255, 255),
                fill = IM_COL32(255, 255, 0, 255), track = IM_COL32(0, 255, 255, 255);
    auto colour = [](float (&rgb)[3], ImU32 c) {
        const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
        rgb[0] = v.x, rgb[1] = v.y, rgb[2] = v.z;
    };
    // A card frame after the one that sizes its window.
    auto card = [this] {
        std::vector<DrawnVertex> v;
        for (int frame = 0; frame < 2; ++frame) {
            host.NewFrame();
            plugin->Render();
            v = OfWindow(DrawnVertices(host.EndFrame()), "Melvory");
        }
        return v;
    };
    // What the part is drawn with; every one must be there.
    auto drawn = [&](Part part, const std::vector<DrawnVertex>& v) -> std::vector<std::vector<DrawnVertex>> {
        switch (part) {
            case kBackground: return {WithRgb(v, background)};
            case kCover: return {WithTexture(v, plugin->albumCover ? plugin->albumCover->GetImGuiTex() : nullptr)};
            case kTitle: return {WithRgb(v, title)};
            case kArtists: return {WithRgb(v, artists)};
            case kTimeText: return {WithRgb(v, time)};
            case kProgressBar: return {WithRgb(v, fill), WithRgb(v, track)};
        }
        return {};
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.label) + " #" + std::to_string(row.occurrence));
        ASSERT_NO_FATAL_FAILURE(SignedIn());
        std::string coverUrl;
        {
            std::scoped_lock lock(plugin->spotify->dataMutex);
            // Wider than its column, so the scroll speed and wait time are used.
            plugin->spotify->trackTitle = "A title far too long for the column of the card";
            coverUrl = plugin->spotify->albumCoverUrl;
        }
        WriteFile(host.DataFolder() / "Melvory" / "cache" / CoverFileName(coverUrl), PngBytes());
        plugin->isWindowOpen = true;
        smoothedProgress = 0.0f;
        overlaySettings = OverlaySettings{};
        OverlaySettings& s = overlaySettings;
        s.compactShowAlbumCover = true;
        colour(s.backgroundColor, background);
        colour(s.titleColor, title);
        colour(s.authorColor, artists);
        colour(s.timeTextColor, time);
        colour(s.progressColor, fill);
        colour(s.progressBackgroundColor, track);
        for (const auto& v : drawn(row.part, card())) ASSERT_FALSE(v.empty()) << "drawn before the edit";

        s.*row.member = 0.0f;
        Frame();
        Click(FrameLeftOf(row.label, row.occurrence).GetCenter(), /*ctrl=*/true);
        Type("*1e39");
        ImGui::GetIO().KeysDown[kEnterKey] = true;
        Frame();

        EXPECT_GE(Saves(), 1u) << "the typed value reached the slider";
        const float value = s.*row.member;
        EXPECT_GE(value, row.low);
        EXPECT_LE(value, row.high);
        EXPECT_EQ(SavedDocument()[nlohmann::json::json_pointer(row.key)], static_cast<double>(value));

        const std::vector<DrawnVertex> after = card();
        for (const auto& v : drawn(row.part, after)) EXPECT_FALSE(v.empty());
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](const DrawnVertex& v) {
            return std::isfinite(v.pos.x) && std::isfinite(v.pos.y);
        }));
    }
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
    EXPECT_EQ(FindText("(?)"), nullptr) << "the marker is not drawn in the frame of the press";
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
    EXPECT_EQ(SavedDocument()["Auth"]["TokenExpiryUnix"], 0);
    {
        // The file read back holds no token either.
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->accessToken = "stale-access";
        plugin->spotify->refreshToken = "stale-refresh";
    }
    plugin->LoadSettings();
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        EXPECT_TRUE(plugin->spotify->accessToken.empty());
        EXPECT_TRUE(plugin->spotify->refreshToken.empty());
    }

    Frame();  // the authentication page is back
    EXPECT_NE(FindText("Authentication"), nullptr);
    EXPECT_NE(FindText("my-id"), nullptr);
}

// Tokens the load could not open are written back as read, until the user
// disconnects: then they go like the others; the client secret stays.
TEST_F(SettingsWindowTest, DisconnectDropsTokensThatDidNotOpen) {
    if (!ProtectKeyIsAFile()) GTEST_SKIP() << "no second key to protect with";
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientSecret = "s3cret";
        plugin->spotify->accessToken = "access";
        plugin->spotify->refreshToken = "refresh";
    }
    plugin->SaveSettings();
    const nlohmann::json saved = SavedDocument()["Auth"];
    SetProtectKeyFile(host.Root() / "another-key" / "protect.key");
    plugin = std::make_shared<Melvory>();
    plugin->gameWrapper = std::make_shared<GameWrapper>();
    plugin->spotify = std::make_shared<SpotifyAPI>();
    plugin->LoadSettings();
    Authorise();
    Frame();
    Click(Centre("Disconnect Spotify"));
    const nlohmann::json after = SavedDocument()["Auth"];
    EXPECT_EQ(after["ClientSecret"], saved["ClientSecret"]);
    EXPECT_EQ(after["AccessToken"], "!protected:");
    EXPECT_EQ(after["RefreshToken"], "!protected:");
}

// A poll answered after the tokens it was sent with are gone ("Disconnect
// Spotify", a new login, the unload) changes nothing: the record stays as that
// left it, no request follows and the file is not written for it. The service
// is far away, so the answer of a request out at such a moment comes after it.
TEST_F(SettingsWindowTest, AnAnswerForTokensNoLongerHeldChangesNothing) {
    // Every field differs from the record's, so a store of any one shows.
    const std::string track =
        R"({"is_playing":false,"progress_ms":1000,"timestamp":9,"item":{"explicit":true,"is_local":true,)"
        R"("duration_ms":200000,"name":"Late Song","artists":[{"name":"Late Band"}],)"
        R"("album":{"images":[{"url":"https://i.example/late"}]}}})";
    const struct {
        const char* name;
        int status;
        std::string body;
    } answers[] = {
        {"200 with an item", 200, track},
        {"204", 204, ""},
        {"200 without an item", 200, R"({"is_playing":false,"progress_ms":0,"timestamp":9,"item":null})"},
        {"401", 401, ""},
        {"403", 403, ""},
        {"429", 429, ""},
        {"a body that does not parse", 200, R"({"is_playing":)"},
    };
    auto signedInWithAPollOut = [&] {
        SignedIn();
        SpotifyAPITestPeer::Poll(*plugin->spotify);
        ASSERT_EQ(host.PendingHttpCount(), 1u);
    };
    for (const LoginEnd& end : LoginEnds()) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string("after ") + end.name + ", " + answer.name);
            ASSERT_NO_FATAL_FAILURE(signedInWithAPollOut());
            ASSERT_NO_FATAL_FAILURE(end.happen());
            const std::string before = RecordText();
            const std::string file = FileState();
            host.ClearRecords();
            host.CompleteNext(answer.status, answer.body);
            WaitForWriter();
            EXPECT_EQ(RecordText(), before);
            EXPECT_EQ(host.HttpCalls().size(), 0u);
            EXPECT_EQ(host.PendingHttpCount(), 0u);
            EXPECT_EQ(FileState(), file);
            EXPECT_EQ(host.Logs(), std::vector<std::string>{"[Melvory/Info]: SpotifyAPI: The poll was sent with tokens "
                                                            "the plugin no longer holds; its answer is dropped."});
        }
    }
    // The tokens it was sent with still held: the answer is the record's.
    ASSERT_NO_FATAL_FAILURE(signedInWithAPollOut());
    std::int64_t expiry;
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        expiry = plugin->spotify->tokenExpiry;
    }
    host.CompleteNext(200, track);
    EXPECT_EQ(RecordText(), fmt::format("Late Song / Late Band / https://i.example/late / 1000 of 200000 at 9 / playing "
                                        "false explicit true local true / signed in true / access-1 refresh-1 {}",
                                        expiry));
    EXPECT_EQ(host.Logs(), std::vector<std::string>{});
}

// The end of a login landing inside the plugin's own handling of an answer,
// at the moment a check of the login and the send it allows would be two
// steps: nothing is sent for the ended login, the record stays as the end
// left it and the file is not written for it.
TEST_F(SettingsWindowTest, ALoginEndedInsideAnAnswerSendsNothingMore) {
    ManualClock clock;
    const std::string freshTokens = R"({"access_token":"access-9","expires_in":3600})";
    // The answer thread's hold: a log line of the plugin's, or the follow-up
    // thread's wake-up after its 100 ms.
    struct Held {
        // A row that failed half-way lets its thread go before waiting for it.
        ~Held() { Release(); }
        void Release() {
            if (gate) gate->Release();
            if (waking) waking->Release();
        }
        std::unique_ptr<LogGate> gate;
        std::shared_ptr<ThreadHold> waking;
        std::future<void> answering;
        std::future<std::string> page;
    };
    auto heldAtLine = [&](Held& held, const std::string& line, int status, const std::string& body) {
        held.gate = std::make_unique<LogGate>(host);
        held.gate->HoldAt(line);
        held.answering = std::async(std::launch::async, [this, status, body] { host.CompleteNext(status, body); });
        ASSERT_TRUE(held.gate->WaitUntilHeld()) << line;
    };
    // A poll of a signed-in plugin, its answer held at the plugin's `line`.
    auto answerHeldAt = [&](Held& held, int status, const std::string& body, const std::string& line) {
        SignedIn();
        SpotifyAPITestPeer::Poll(*plugin->spotify);
        heldAtLine(held, line, status, body);
    };
    const std::string retrying = "[Melvory/Warning]: SpotifyAPI: Received {}, refreshing token and retrying once...";
    auto followUpJustWoken = [&](Held& held) {
        ASSERT_TRUE(clock.WaitForSleepers(1));
        held.waking = clock.HoldNextWaking();
        clock.AdvanceMs(100);
        ASSERT_TRUE(held.waking->WaitReached());
    };
    const struct {
        const char* name;
        std::function<void(Held&)> reach;
    } points[] = {
        {"at the 401 line", [&](Held& held) { answerHeldAt(held, 401, "", fmt::format(fmt::runtime(retrying), 401)); }},
        {"at the 403 line", [&](Held& held) { answerHeldAt(held, 403, "", fmt::format(fmt::runtime(retrying), 403)); }},
        {"inside the failure lines of a reply that does not parse",
         [&](Held& held) { answerHeldAt(held, 200, R"({"is_playing":)", "[Melvory/Info]: Code: 200"); }},
        {"after the refresh's token is stored",
         [&](Held& held) {
             SignedIn(-1);
             SpotifyAPITestPeer::Poll(*plugin->spotify);
             heldAtLine(held, "[Melvory/Info]: Successfully refreshed access token.", 200, freshTokens);
         }},
        {"the follow-up of a completed login just woken",
         [&](Held& held) {
             SignedIn();
             ASSERT_NO_FATAL_FAILURE(RedirectLater(held.page, "&code=c"));
             ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
             host.CompleteNext(200, R"({"access_token":"access-5","refresh_token":"refresh-5","expires_in":3600})");
             ASSERT_EQ(held.page.get(), "Spotify Authorization Complete! You can close this page.");
             followUpJustWoken(held);
         }},
        // Signed in by an earlier redirect whose exchange stored nothing: with
        // no tokens at all, only the count of ended logins tells the
        // follow-up that its login is over.
        {"the follow-up of a refused login without tokens just woken",
         [&](Held& held) {
             SignedIn();
             {
                 std::scoped_lock lock(plugin->spotify->dataMutex);
                 SpotifyAPI& c = *plugin->spotify;
                 c.accessToken.clear();
                 c.refreshToken.clear();
                 c.tokenExpiry = 0;
                 c.trackTitle = c.artists = "Not Playing";
                 c.albumCoverUrl.clear();
             }
             ASSERT_NO_FATAL_FAILURE(RedirectLater(held.page, "&error=access_denied"));
             ASSERT_NE(held.page.get().find("Authorization failed."), std::string::npos);
             followUpJustWoken(held);
         }},
    };
    for (const auto& point : points) {
        for (const LoginEnd& end : LoginEnds()) {
            SCOPED_TRACE(std::string(point.name) + ", " + end.name);
            Held held;
            ASSERT_NO_FATAL_FAILURE(point.reach(held));
            ASSERT_NO_FATAL_FAILURE(end.happen());
            const std::string record = RecordText();
            const std::string file = FileState();
            host.ClearRecords();
            held.Release();
            if (held.answering.valid()) {
                ASSERT_EQ(held.answering.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            }
            JoinPluginThreads();
            WaitForWriter();
            EXPECT_EQ(host.HttpCalls().size(), 0u);
            EXPECT_EQ(RecordText(), record);
            EXPECT_EQ(FileState(), file);
            plugin->spotify->StopAuthServer();
        }
    }
}

// "Disconnect Spotify" while the redirect's page waits for its exchange: the
// page says the login stopped, and the exchange's late answer signs nobody
// in and writes nothing.
TEST_F(SettingsWindowTest, DisconnectWhileTheExchangeIsOutEndsTheLogin) {
    ManualClock clock;
    SignedIn();
    std::future<std::string> page;
    ASSERT_NO_FATAL_FAILURE(RedirectLater(page, "&code=c"));
    ASSERT_TRUE(WaitUntil([&] { return host.PendingHttpCount() == 1; }));
    Frame();
    Click(Centre("Disconnect Spotify"));
    EXPECT_EQ(page.get(), "Authorization failed. The plugin stopped waiting for the login; press Authenticate to try "
                          "again.");
    WaitForWriter();
    const std::string record = RecordText();
    const std::string file = FileState();
    host.ClearRecords();
    host.CompleteNext(200, R"({"access_token":"access-5","refresh_token":"refresh-5","expires_in":3600})");
    JoinPluginThreads();
    WaitForWriter();
    EXPECT_EQ(RecordText(), record);
    EXPECT_FALSE(plugin->spotify->IsAuthorised());
    EXPECT_EQ(FileState(), file);
    EXPECT_EQ(host.HttpCalls().size(), 0u);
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

// Every control of the page in its order, each label, slider range and
// format and checkbox tooltip as the user sees them. A slider's range shows in
// where its grab stands for the value a quarter of the way along, and in what
// dragging far to the left gives; its format in the text that value shows.
TEST_F(SettingsWindowTest, EveryControlIsDrawnAsTheTableSays) {
    enum Kind { kCheckbox, kSlider, kIntSlider, kColour, kButton };
    struct Row {
        const char* section;
        const char* label;  // as drawn
        Kind kind;
        float min = 0, max = 0;
        const char* quarterText = nullptr;  // the slider's text for min + (max - min) / 4
        const char* tooltip = nullptr;
        float OverlaySettings::*floatMember = nullptr;
        int OverlaySettings::*intMember = nullptr;
    };
    using S = OverlaySettings;
    const Row rows[] = {
        {"Behavior", "Show Overlay", kCheckbox, 0, 0, nullptr, "Toggles the in-game overlay window on or off."},
        {"Behavior", "Hide When Not Playing", kCheckbox, 0, 0, nullptr,
         "Automatically hides the overlay while Spotify is not actively playing a track."},
        {"Behavior", "Display Custom Status", kCheckbox, 0, 0, nullptr,
         "Updates your online status with your current track."},
        {"Global Scale", "Scale", kSlider, 0.5f, 2.5f, "1.00", nullptr, &S::globalScale},
        {"Background", "Width", kSlider, 175, 600, "281", nullptr, &S::overlayWidth},
        {"Background", "Height", kSlider, 60, 220, "100", nullptr, &S::overlayHeight},
        {"Background", "Background Rounding", kSlider, 0, 24, "6.0", nullptr, &S::backgroundRounding},
        {"Background", "Background Color", kColour},
        {"Album Cover", "Show Album Cover", kCheckbox, 0, 0, nullptr, "Renders the track album cover on the left side."},
        {"Album Cover", "Padding", kSlider, 0, 24, "6.0", nullptr, &S::albumCoverPadding},
        {"Album Cover", "Scale", kSlider, 0.1f, 1.0f, "0.32", nullptr, &S::albumCoverScale},
        {"Album Cover", "Rounding", kSlider, 0, 24, "6.0", nullptr, &S::albumCoverRounding},
        {"Album Cover", "Opacity", kIntSlider, 0, 255, "64", nullptr, nullptr, &S::albumCoverAlpha},
        {"Title/Author", "Title Color", kColour},
        {"Title/Author", "Author Color", kColour},
        {"Title/Author", "Title X Offset", kSlider, -120, 120, "-60.0", nullptr, &S::titleXOffset},
        {"Title/Author", "Title Y Offset", kSlider, -20, 120, "15.0", nullptr, &S::titleYOffset},
        {"Title/Author", "Author X Offset", kSlider, -120, 120, "-60.0", nullptr, &S::authorXOffset},
        {"Title/Author", "Author Y Offset", kSlider, -20, 140, "20.0", nullptr, &S::authorYOffset},
        {"Title/Author", "Text Scroll Speed", kSlider, 5, 180, "49", nullptr, &S::scrollSpeed},
        {"Title/Author", "Text Wait Time", kSlider, 0, 8, "2.0", nullptr, &S::waitTime},
        {"Time Text", "Show Time Text", kCheckbox, 0, 0, nullptr, "Renders time text near the progress bar."},
        {"Time Text", "Text Color", kColour},
        {"Time Text", "Y Offset", kSlider, 8, 40, "16.0", nullptr, &S::timeTextOffsetY},
        {"Time Text", "Show Elapsed Time", kCheckbox, 0, 0, nullptr, "Shows the elapsed playback time."},
        {"Time Text", "Show Total Duration", kCheckbox, 0, 0, nullptr, "Shows the track total duration."},
        {"Time Text", "Only Show Time Left", kCheckbox, 0, 0, nullptr, "Shows only remaining time (e.g. -1:23)."},
        {"Progress Bar", "Progress Color", kColour},
        {"Progress Bar", "Progress BG Color", kColour},
        {"Progress Bar", "Progress Height", kSlider, 2, 20, "6.5", nullptr, &S::progressHeight},
        {"Progress Bar", "Progress Rounding", kSlider, 0, 20, "5.0", nullptr, &S::progressRounding},
        {"Progress Bar", "Progress Smoothness", kSlider, 0.5f, 30, "7.9", nullptr, &S::progressSmoothness},
        {"Account", "Disconnect Spotify", kButton, 0, 0, nullptr, "Unlink Melvory with Spotify to re-enter app info."},
    };
    Authorise();
    Frame();

    // Sections and labels in page order (slider texts and the marker between them left out).
    std::vector<std::string> expected;
    for (const Row& row : rows) {
        if (expected.empty() || std::find(expected.begin(), expected.end(), row.section) == expected.end())
            expected.push_back(row.section);
        expected.push_back(row.label);
    }
    std::vector<std::string> drawn;
    for (const DrawnText& t : texts)
        if (std::find(expected.begin(), expected.end(), t.text) != expected.end()) drawn.push_back(t.text);
    EXPECT_EQ(drawn, expected);

    auto occurrence = [&](const Row& row) {
        int n = 0;
        for (const Row* r = rows; r != &row; ++r) n += std::string(r->label) == row.label;
        return n;
    };
    const ImU32 grabColour = ImGui::GetColorU32(ImGuiCol_SliderGrab);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.kind == kSlider || row.kind == kIntSlider) {
            overlaySettings = OverlaySettings{};
            const float quarter = row.min + (row.max - row.min) / 4;
            float shown = quarter;
            if (row.kind == kSlider)
                overlaySettings.*row.floatMember = quarter;
            else
                overlaySettings.*row.intMember = static_cast<int>(std::lround(quarter)),
                shown = std::round(quarter);
            Frame();
            const ImRect frame = FrameLeftOf(row.label, occurrence(row));
            const DrawnText* value = nullptr;
            for (const DrawnText& t : texts)
                if (frame.Contains(ImVec2(t.origin.x + 1, t.origin.y + 1))) value = &t;
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->text, row.quarterText);
            std::vector<DrawnVertex> grab;
            for (const DrawnVertex& v : WithColour(vertices, grabColour))
                if (frame.Contains(v.pos)) grab.push_back(v);
            ASSERT_FALSE(grab.empty());
            // ImGui keeps the grab 2 px inside the frame.
            const Box g = Bounds(grab);
            const float travel = frame.GetWidth() - 4.0f - (g.maxX - g.minX);
            EXPECT_NEAR((g.minX - frame.Min.x - 2.0f) / travel, (shown - row.min) / (row.max - row.min), 0.01f);

            MouseAt(frame.GetCenter(), true);
            Frame();
            MouseAt(ImVec2(-1000.0f, frame.GetCenter().y), true);
            Frame();
            MouseAt(ImVec2(-1000.0f, frame.GetCenter().y), false);
            Frame();
            const float least = row.kind == kSlider ? overlaySettings.*row.floatMember
                                                    : static_cast<float>(overlaySettings.*row.intMember);
            EXPECT_EQ(least, row.min);
        }
        if (row.tooltip != nullptr) {
            Frame();
            MouseAt(Centre(row.kind == kButton ? "(?)" : row.label), false);
            Frame();
            Frame();
            EXPECT_NE(FindText(row.tooltip), nullptr);
            MouseAt(ImVec2(-100, -100), false);
        }
    }
}

}  // namespace

