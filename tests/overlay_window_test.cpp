/*
 * Tests that run one ImGui frame at a time through the test host and the plugin's Render, with a
 * recording overlay standing in for the card so each test sees exactly what the window hands to
 * it. Each test checks one thing: the window's flags and size, its drawn vertices, the console
 * commands sent, the font look-up, the cover, or the record's consistency. The fixture resets the
 * shared globals (overlay settings, both font pointers, the global cvar manager) in SetUp and
 * again in TearDown, so no test sees another's settings.
 */
#include <atomic>
#include <cfloat>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DrawReadback.h"
#include "FailingHost.h"
#include "Fonts.h"
#include "ImageBytes.h"
#include "Logging.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "overlay/CompactOverlay.h"
#include "overlay/CoverFileName.h"
#include "spotify/SpotifyAPI.h"

namespace {

// Records what the window hands to the card.
class RecordingOverlay final : public Overlay {
public:
    // One entry per Draw call; the C strings are copied into std::string, so a record stays
    // readable after the frame that passed them.
    struct Call {
        std::string title;
        std::string artists;
        float progressMs;
        float durationMs;
        ImTextureID cover;
    };
    void Draw(const char* title, const char* artists, float progressMs, float durationMs,
              ImTextureID cover) override {
        calls.push_back(Call{title, artists, progressMs, durationMs, cover});
    }
    // Grows across frames and is never cleared here; tests count it or clear it themselves.
    std::vector<Call> calls;
};

class OverlayWindowTest : public ::testing::Test {
protected:
    // The recording overlay is made current and the window flag starts open, so the card path is
    // reached as soon as a test authorises.
    void SetUp() override {
        overlaySettings = OverlaySettings{};
        fontLarge = nullptr;
        fontRegular = nullptr;
        plugin = std::make_shared<Melvory>();
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->spotify = std::make_shared<SpotifyAPI>();
        plugin->currentOverlay = &overlay;
        plugin->isWindowOpen = true;
        globalCvarManager = plugin->cvarManager;
    }
    // Pending host requests are dropped before the plugin goes, so none is left over for the next
    // test.
    void TearDown() override {
        host.DropPending();
        plugin.reset();
        globalCvarManager.reset();
        overlaySettings = OverlaySettings{};
        fontLarge = nullptr;
        fontRegular = nullptr;
    }

    // Set under dataMutex, the same lock that guards the record the plugin reads.
    void Authorise() {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->authenticated = true;
    }
    // One full frame; the returned draw data is what DrawnVertices reads.
    ImDrawData* Frame() {
        host.NewFrame();
        plugin->Render();
        return host.EndFrame();
    }
    // ImGui's internal window by name; null until some frame has begun it.
    ImGuiWindow* Window() { return ImGui::FindWindowByName("Melvory"); }

    TestHost host;
    RecordingOverlay overlay;
    std::shared_ptr<Melvory> plugin;
};

TEST_F(OverlayWindowTest, NotAuthorisedShowsTheNoticeWithABackground) {
    // The first frame creates the window; vertices are taken from the second.
    Frame();
    const std::vector<DrawnVertex> v = OfWindow(DrawnVertices(Frame()), "Melvory");
    ImGuiWindow* window = Window();
    ASSERT_NE(window, nullptr);
    // Only the low 16 bits are compared; the notice window shows 35 here and the card window 163
    // in the tests below.
    EXPECT_EQ(window->Flags & 0xFFFF, 35);
    EXPECT_EQ(window->Size.x, 155.0f);
    EXPECT_EQ(window->Size.y, 50.0f);
    EXPECT_FALSE(WithColour(v, ImGui::GetColorU32(ImGuiCol_WindowBg)).empty());

    // Both lines, glyph for glyph, in the current font, clipped by the window.
    const std::vector<DrawnVertex> text = WithColour(v, ImGui::GetColorU32(ImGuiCol_Text));
    ASSERT_FALSE(text.empty());
    ImFont* font = ImGui::GetFont();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Each line starts at the window's position plus padding, and the second sits one font size
    // plus the item spacing lower; e.g. a window at (0, 0) with padding 8, spacing 4 and size 13
    // puts the lines at y 8 and 25.
    const ImVec2 first(window->Pos.x + style.WindowPadding.x, window->Pos.y + style.WindowPadding.y);
    const ImVec2 second(first.x, first.y + font->FontSize + style.ItemSpacing.y);
    std::vector<ImVec2> expected =
        ExpectedGlyphCorners(font, font->FontSize, first, text[0].clip, "Authentication Required");
    for (const ImVec2& corner :
         ExpectedGlyphCorners(font, font->FontSize, second, text[0].clip, "F2 -> Plugins -> Melvory"))
        expected.push_back(corner);
    const std::vector<ImVec2> drawn = GlyphCorners(text);
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_FLOAT_EQ(drawn[i].x, expected[i].x) << "glyph " << i;
        EXPECT_FLOAT_EQ(drawn[i].y, expected[i].y) << "glyph " << i;
    }
    // The notice path neither draws the card nor sends a command.
    EXPECT_TRUE(overlay.calls.empty());
    EXPECT_TRUE(host.Commands().empty());
}

TEST_F(OverlayWindowTest, WithShowOverlayOffTheBareWindowStaysEmpty) {
    Authorise();
    overlaySettings.showOverlay = false;
    overlaySettings.compactShowAlbumCover = true;
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->albumCoverUrl = "https://i.example/cover";
    }
    host.InstallFont();
    // The font is in the host, yet fontLarge stays null, so this path returns before any font
    // look-up or cover update.
    host.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges);
    const std::vector<DrawnVertex> v = OfWindow(DrawnVertices(Frame()), "Melvory");
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Flags & 0xFFFF, 163);
    EXPECT_TRUE(WithColour(v, ImGui::GetColorU32(ImGuiCol_WindowBg)).empty());
    EXPECT_TRUE(overlay.calls.empty());
    EXPECT_EQ(fontLarge, nullptr);          // no look-up
    EXPECT_TRUE(host.HttpCalls().empty());  // no cover update
    EXPECT_TRUE(host.Commands().empty());
}

TEST_F(OverlayWindowTest, AMissingClientCountsAsAuthorisedAndDrawsNoCard) {
    // With no client the window takes the card window's flags, but no card is drawn.
    plugin->spotify.reset();
    Frame();
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Flags & 0xFFFF, 163);
    EXPECT_TRUE(overlay.calls.empty());
}

TEST_F(OverlayWindowTest, AHiddenWindowIsOnlyEndedAndSendsNoCommand) {
    Authorise();
    // Three frames let the window be created and sized before it is hidden.
    for (int frame = 0; frame < 3; ++frame) Frame();  // created and sized
    ASSERT_EQ(overlay.calls.size(), 3u);
    // ImGui hides, and skips the contents of, windows begun at a style alpha of 0.
    plugin->isWindowOpen = false;
    ImGui::GetStyle().Alpha = 0.0f;
    Frame();
    // Alpha is part of the shared ImGui style, so it is restored at once for later frames.
    ImGui::GetStyle().Alpha = 1.0f;
    EXPECT_TRUE(Window()->SkipItems);
    EXPECT_EQ(overlay.calls.size(), 3u);
    EXPECT_TRUE(host.Commands().empty());
}

// A closed flag sends one togglemenu per frame; Render does not reopen the flag, so two frames
// send two.
TEST_F(OverlayWindowTest, AClosedFlagAfterEndTogglesTheMenuOncePerFrame) {
    Authorise();
    plugin->isWindowOpen = false;
    Frame();
    Frame();
    EXPECT_EQ(host.Commands(), (std::vector<std::string>{"togglemenu Melvory", "togglemenu Melvory"}));
    EXPECT_TRUE(overlay.calls.empty());  // RenderWindow needs the open flag
}

TEST_F(OverlayWindowTest, AFailingConsoleDoesNotLeaveRender) {
    Authorise();
    plugin->isWindowOpen = false;
    // With failCommands set, the toggle's console command fails; Render must log the failure and
    // return normally.
    FailingHost failing(host);
    failing.failCommands = true;
    EXPECT_NO_THROW(Frame());
    EXPECT_TRUE(host.HasLog("[Melvory/Error]: Overlay window failed: console gone"));
}

TEST_F(OverlayWindowTest, TheNoticeWindowSendsNoCommand) {
    // Unauthorised, the closed flag on the notice window sends nothing.
    plugin->isWindowOpen = false;
    Frame();
    Frame();
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->Flags & 0xFFFF, 35);
    EXPECT_TRUE(host.Commands().empty());
}

// Each row leaves exactly one condition unmet; only the row with all of them met draws one card.
TEST_F(OverlayWindowTest, TheCardIsDrawnOnlyWithEveryConditionMet) {
    struct {
        const char* name;
        bool showOverlay;
        bool open;
        bool gameWrapper;
        std::size_t cards;
    } cases[] = {
        {"all met", true, true, true, 1},
        {"overlay off", false, true, true, 0},
        {"window closed", true, false, true, 0},
        {"no game wrapper", true, true, false, 0},
    };
    Authorise();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        overlay.calls.clear();
        overlaySettings.showOverlay = c.showOverlay;
        plugin->isWindowOpen = c.open;
        // A null game wrapper alone is enough to stop the card.
        plugin->gameWrapper = c.gameWrapper ? std::make_shared<GameWrapper>() : nullptr;
        Frame();
        EXPECT_EQ(overlay.calls.size(), c.cards);
    }
}

TEST_F(OverlayWindowTest, AnOpenCardWindowHandsTheRecordToTheCard) {
    Authorise();
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->trackTitle = "Title";
        plugin->spotify->artists = "Artists";
        plugin->spotify->progressMs = 61000;
        // The largest int is kept: as a float it rounds to 2147483648, and the card must receive
        // that same value.
        plugin->spotify->durationMs = 2147483647;
    }
    Frame();
    ASSERT_EQ(overlay.calls.size(), 1u);
    EXPECT_EQ(overlay.calls[0].title, "Title");
    EXPECT_EQ(overlay.calls[0].artists, "Artists");
    EXPECT_EQ(overlay.calls[0].progressMs, 61000.0f);
    EXPECT_EQ(overlay.calls[0].durationMs, 2147483647.0f);
    // No cover URL is set, so no texture is passed.
    EXPECT_EQ(overlay.calls[0].cover, nullptr);
    EXPECT_TRUE(host.Commands().empty());
}

// The globals are looked up by name on each frame until found; a font found once stays, and the
// other can arrive later.
TEST_F(OverlayWindowTest, FontsAreLookedUpByNameUntilTheHostHasThem) {
    Authorise();
    Frame();
    EXPECT_EQ(fontLarge, nullptr);
    host.InstallFont();
    ImFont* large = host.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges).second;
    ASSERT_NE(large, nullptr);
    Frame();
    EXPECT_EQ(fontLarge, large);
    EXPECT_EQ(fontRegular, nullptr);
    ImFont* regular = host.LoadFont("FontRegular", "../../font.ttf", 14, nullptr, fontGlyphRanges).second;
    Frame();
    EXPECT_EQ(fontLarge, large);
    EXPECT_EQ(fontRegular, regular);
}

TEST_F(OverlayWindowTest, PassesTheLoadedCoverOnlyWhileTheCoverIsOn) {
    Authorise();
    const std::string url = "https://i.example/cover";
    // The cover is written into the plugin's cache folder under the name CoverFileName gives the
    // URL, so the first frame can load it.
    WriteFile(host.DataFolder() / "Melvory" / "cache" / CoverFileName(url), PngBytes());
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->albumCoverUrl = url;
    }
    overlaySettings.compactShowAlbumCover = true;
    Frame();
    ASSERT_EQ(overlay.calls.size(), 1u);
    ASSERT_TRUE(plugin->albumCover);
    EXPECT_NE(overlay.calls[0].cover, nullptr);
    EXPECT_EQ(overlay.calls[0].cover, plugin->albumCover->GetImGuiTex());

    // The loaded cover stays in the plugin, yet with the setting off the card receives null.
    overlaySettings.compactShowAlbumCover = false;
    Frame();
    EXPECT_EQ(overlay.calls[1].cover, nullptr);
}

// A writer thread rewrites all four fields under the lock while frames run; every call must carry
// one write's values, e.g. title "T42" needs artists "A42" and progress and duration 42.
TEST_F(OverlayWindowTest, EachFrameDrawsOneConsistentCopyOfTheRecord) {
    Authorise();
    auto store = [this](int n) {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->trackTitle = "T" + std::to_string(n);
        plugin->spotify->artists = "A" + std::to_string(n);
        plugin->spotify->progressMs = n;
        plugin->spotify->durationMs = n;
    };
    store(0);
    std::atomic<bool> stop{false};
    std::thread replies([&] {
        // stop is atomic, so the writer sees the flag and the join below returns.
        for (int n = 1; !stop; ++n) store(n);
    });
    for (int frame = 0; frame < 300; ++frame) Frame();
    stop = true;
    replies.join();
    ASSERT_EQ(overlay.calls.size(), 300u);
    for (const RecordingOverlay::Call& call : overlay.calls) {
        const std::string n = call.title.substr(1);
        EXPECT_EQ(call.artists, "A" + n);
        EXPECT_EQ(call.progressMs, std::stof(n));
        EXPECT_EQ(call.durationMs, call.progressMs);
    }
}

TEST_F(OverlayWindowTest, LoadRegistersTheCompactCardAndFallsBackToIt) {
    auto loaded = std::make_shared<Melvory>();
    loaded->cvarManager = plugin->cvarManager;
    loaded->gameWrapper = plugin->gameWrapper;
    // Mode 3 has no registered overlay, so onLoad must fall back to the compact card.
    overlaySettings.displayMode = static_cast<DisplayMode>(3);  // no such overlay
    loaded->onLoad();
    ASSERT_EQ(loaded->overlays.size(), 1u);
    ASSERT_TRUE(loaded->overlays.count(DisplayMode::Compact));
    EXPECT_NE(dynamic_cast<CompactOverlay*>(loaded->overlays[DisplayMode::Compact].get()), nullptr);
    EXPECT_EQ(loaded->currentOverlay, loaded->overlays[DisplayMode::Compact].get());

    // Loading again keeps the overlay already registered.
    Overlay* first = loaded->currentOverlay;
    // A second onLoad must neither add an overlay nor replace the one already registered.
    loaded->onLoad();
    EXPECT_EQ(loaded->overlays.size(), 1u);
    EXPECT_EQ(loaded->overlays[DisplayMode::Compact].get(), first);
    loaded->onUnload();
}

}  // namespace
