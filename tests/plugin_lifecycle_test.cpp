/*
 * Drives the plugin object linked into the test binary through LoadedPlugin and a TestHost that
 * records hooks, drawables, fonts, logs and the ImGui context. The fixture clears the two font
 * globals and installs a host font before each test, and drops the global console after it, so one
 * test's load is never seen by the next. The tests cover what onLoad wires up, the getPlugin and
 * deleteMe pair, font loading and a failed font, host callbacks fired after the object is gone,
 * reloads and window toggles racing other threads, and the two window interfaces.
 */
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "EngineWideString.h"
#include "Fonts.h"
#include "LoadedPlugin.h"
#include "Logging.h"
#include "StatusImpl.h"
#include "TestHost.h"
#include "spotify/SpotifyAPI.h"

namespace {

// The hooked game function; HookCount takes it with a bool, and a normal load expects exactly one
// hook for each of the two values.
constexpr const char* kEvent = "Function OnlineSubsystemEOS.OnlinePlayerInterfaceEOS.SetRichPresence";

class PluginLifecycleTest : public ::testing::Test {
protected:
    // Nulling both fonts first means a non-null value afterwards can only have come from this
    // test's own onLoad.
    void SetUp() override {
        fontLarge = nullptr;
        fontRegular = nullptr;
        host.InstallFont();
    }
    void TearDown() override { globalCvarManager.reset(); }
    TestHost host;
};

// A load must publish its cvarManager as globalCvarManager, hand the same SpotifyAPI to
// StatusImpl, register one drawable and log nothing.
TEST_F(PluginLifecycleTest, OnLoadWiresConsoleClientStatusFontsAndDrawable) {
    LoadedPlugin loaded;
    loaded->onLoad();
    EXPECT_EQ(globalCvarManager.load(), loaded->cvarManager);
    ASSERT_TRUE(loaded->spotify);
    ASSERT_TRUE(loaded->statusImpl);
    EXPECT_EQ(loaded->statusImpl->spotify, loaded->spotify);
    EXPECT_EQ(host.HookCount(kEvent, false), 1u);
    EXPECT_EQ(host.HookCount(kEvent, true), 1u);
    EXPECT_NE(fontLarge, nullptr);
    EXPECT_NE(fontRegular, nullptr);
    EXPECT_EQ(host.DrawableCount(), 1u);
    EXPECT_TRUE(host.Logs().empty());
    loaded->onUnload();
}

TEST_F(PluginLifecycleTest, TwoCallsOfGetPluginShareOneObject) {
    // getPlugin hands back the address of the library's holder as void*; the weak pointer proves
    // the second call reuses the object and that deleteMe drops its last owner.
    auto* holder = static_cast<std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>*>(getPlugin());
    ASSERT_TRUE(*holder);
    std::weak_ptr<BakkesMod::Plugin::BakkesModPlugin> first = *holder;
    EXPECT_EQ(getPlugin(), holder);
    EXPECT_FALSE(first.expired()) << "the second call made a new object";
    EXPECT_EQ(holder->get(), first.lock().get());
    deleteMe();
    EXPECT_TRUE(first.expired());
}

// Both fonts at their sizes, each with the whole glyph table, range by range.
TEST_F(PluginLifecycleTest, FontsLoadAtTheirSizesWithTheGlyphTable) {
    // Pairs of first and last code point that both fonts must request, closed by a single 0 entry.
    const ImWchar expected[] = {
        0x0020, 0x00FF, 0x0100, 0x017F, 0x0180, 0x024F, 0x0250, 0x02AF, 0x0400, 0x04FF, 0x0500, 0x052F,
        0x2DE0, 0x2DFF, 0xA640, 0xA69F, 0x0370, 0x03FF, 0x0600, 0x06FF, 0x0750, 0x077F, 0x08A0, 0x08FF,
        0xFB50, 0xFDFF, 0xFE70, 0xFEFF, 0x0590, 0x05FF, 0x3000, 0x30FF, 0x31F0, 0x31FF, 0x3200, 0x32FF,
        0x3400, 0x4DBF, 0x4E00, 0x9FFF, 0xF900, 0xFAFF, 0xAC00, 0xD7AF, 0x1100, 0x11FF, 0x3130, 0x318F,
        0x0900, 0x097F, 0x0980, 0x09FF, 0x0A00, 0x0A7F, 0x0A80, 0x0AFF, 0x0B00, 0x0B7F, 0x0B80, 0x0BFF,
        0x0C00, 0x0C7F, 0x0C80, 0x0CFF, 0x0D00, 0x0D7F, 0x0E00, 0x0E7F, 0x1EA0, 0x1EFF, 0x2000, 0x206F,
        0x2070, 0x209F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2150, 0x218F, 0x2190, 0x21FF, 0x2200, 0x22FF,
        0x2300, 0x23FF, 0x2400, 0x243F, 0x2440, 0x245F, 0x2460, 0x24FF, 0x2500, 0x257F, 0x2580, 0x259F,
        0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x27C0, 0x27EF, 0x27F0, 0x27FF, 0x2800, 0x28FF,
        0,
    };
    // 54 ranges give 108 values plus the terminator, so a dropped or extra value stops the build.
    static_assert(std::size(expected) == 54 * 2 + 1);
    LoadedPlugin loaded;
    loaded->onLoad();
    struct {
        const char* name;
        ImFont* font;
        float size;
    } cases[] = {{"FontLarge", fontLarge, 18.0f}, {"FontRegular", fontRegular, 14.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.font, nullptr);
        EXPECT_EQ(c.font, host.GetFont(c.name));
        // What the host's atlas was asked to build for this font.
        const ImFontConfig* config = nullptr;
        // Finds the atlas entry built for this font; if several match, the last one wins.
        for (const ImFontConfig& candidate : ImGui::GetIO().Fonts->ConfigData)
            if (candidate.DstFont == c.font) config = &candidate;
        ASSERT_NE(config, nullptr);
        EXPECT_EQ(config->SizePixels, c.size);
        const ImWchar* ranges = config->GlyphRanges;
        ASSERT_NE(ranges, nullptr);
        // Stops after the first 0 the font holds: a shorter table fails at its early 0, and a
        // longer one fails where the expected terminator sits.
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(ranges[i], expected[i]) << "entry " << i;
            if (ranges[i] == 0) break;
        }
    }
    loaded->onUnload();
}

TEST_F(PluginLifecycleTest, AFailedFontIsReportedAndStopsNothing) {
    // FontLarge is reported as queued instead of loaded: one error line, fontLarge stays null, yet
    // the regular font and the drawable still load.
    host.SetFontStatus("FontLarge", GuiManagerWrapper::kFontQueued);
    LoadedPlugin loaded;
    loaded->onLoad();
    EXPECT_EQ(host.Logs(), std::vector<std::string>{"[Melvory/Error]: Failed to load FontLarge"});
    EXPECT_EQ(fontLarge, nullptr);
    EXPECT_NE(fontRegular, nullptr);
    EXPECT_EQ(host.DrawableCount(), 1u);
}

TEST_F(PluginLifecycleTest, WithoutAGameWrapperNothingIsHooked) {
    // With false, onLoad still builds the status override but registers neither hook nor drawable.
    LoadedPlugin loaded(false);
    loaded->onLoad();
    EXPECT_TRUE(loaded->statusImpl);
    EXPECT_EQ(host.HookCount(kEvent, false), 0u);
    EXPECT_EQ(host.DrawableCount(), 0u);
    loaded->onUnload();
}

TEST_F(PluginLifecycleTest, DeleteMeBeforeGetPluginDoesNothing) {
    // Two deleteMe calls on an empty holder must neither crash nor stop the next getPlugin from
    // creating an object.
    deleteMe();
    deleteMe();
    LoadedPlugin loaded;
    EXPECT_TRUE(loaded.plugin);
}

// The host keeps hooks and drawables after the object is gone: firing them
// must reach nothing.
TEST_F(PluginLifecycleTest, CallbacksHeldByTheHostOutliveThePlugin) {
    // The weak pointers outlive the scope; once it closes they must be expired, so nothing the
    // host keeps holds a strong reference.
    std::weak_ptr<SpotifyAPI> client;
    std::weak_ptr<StatusImpl> status;
    {
        LoadedPlugin loaded;
        loaded->onLoad();
        client = loaded->spotify;
        status = loaded->statusImpl;
        {
            std::scoped_lock lock(loaded->spotify->dataMutex);
            // Turning on the custom status gives the drawable and the hook real work if either
            // still reached the object.
            loaded->spotify->displayCustomStatus = true;
        }
        loaded->onUnload();
        host.RunDrawables();  // after onUnload, before release
    }
    EXPECT_TRUE(client.expired());
    EXPECT_TRUE(status.expired());

    host.RunDrawables();
    host.RunTasks();
    // A hook still reaching the status override would write text at kPresenceTextOffset in this
    // zeroed block; a null data pointer there proves none ran.
    alignas(8) unsigned char block[32] = {};
    host.CallGameFunction(kEvent, block);
    EngineWideString record;
    std::memcpy(&record, block + kPresenceTextOffset, sizeof record);
    EXPECT_EQ(record.data, nullptr) << "no hook ran on the destroyed status override";
    // A null parameter block is fired too; nothing may touch it.
    host.CallGameFunction(kEvent, nullptr);
}

// A second load within one library lifetime replaces the console while HTTP
// and loopback threads still log (ThreadSanitizer flags an unguarded pointer).
TEST_F(PluginLifecycleTest, ASecondLoadWhileAnotherThreadLogsIsSafe) {
    LoadedPlugin loaded;
    loaded->onLoad();
    constexpr int kLines = 2000;
    std::atomic<int> logged{0};
    std::thread logger([&] {
        for (int line = 0; line < kLines; ++line, ++logged) LogInfo("Waiting for Spotify...");
    });
    // Reloads at least twice and then until the logger has written all kLines, so every console
    // swap overlaps logging.
    for (int load = 0; load < 2 || logged < kLines; ++load) loaded->onLoad();
    logger.join();
    EXPECT_EQ(globalCvarManager.load(), loaded->cvarManager);
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Waiting for Spotify..."));
    loaded->onUnload();
}

// The host's open and close calls may come on another thread than the frame
// that draws the window and runs the tick (ThreadSanitizer flags a plain flag).
TEST_F(PluginLifecycleTest, OpenAndCloseMayRaceWithTheFrame) {
    LoadedPlugin loaded;
    loaded->onLoad();
    {
        // Authorised: the tick and the card read the flag too.
        std::scoped_lock lock(loaded->spotify->dataMutex);
        // An expiry at the largest value keeps the token fresh, so the tick never starts a refresh
        // during the frames.
        loaded->spotify->authenticated = true;
        loaded->spotify->accessToken = "access";
        loaded->spotify->tokenExpiry = std::numeric_limits<std::int64_t>::max();
    }
    BakkesMod::Plugin::PluginWindow& window = *loaded.plugin;
    std::atomic<bool> stop{false};
    // Flips the window open and shut without pause while the main thread draws 100 frames.
    std::thread toggler([&] {
        while (!stop) {
            window.OnOpen();
            window.OnClose();
        }
    });
    auto frame = [&] {
        host.NewFrame();
        host.RunDrawables();
        window.Render();
        host.EndFrame();
    };
    for (int n = 0; n < 100; ++n) frame();
    stop = true;
    toggler.join();
    // Once the toggler has stopped, one open and one frame must leave the flag set.
    window.OnOpen();
    frame();
    EXPECT_TRUE(loaded->isWindowOpen) << "drawing never clears the host's open flag";
    loaded->onUnload();
    host.DropPending();
}

TEST_F(PluginLifecycleTest, DestroyingThroughEitherWindowInterfaceDestroysTheWholeObject) {
    struct {
        const char* name;
        bool throughSettings;
    } cases[] = {{"plugin window", false}, {"settings window", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw new, because deleting through each base pointer is the point; the client expires
        // only if the whole Melvory was destroyed.
        auto* object = new Melvory();
        object->spotify = std::make_shared<SpotifyAPI>();
        std::weak_ptr<SpotifyAPI> client = object->spotify;
        if (c.throughSettings)
            delete static_cast<BakkesMod::Plugin::PluginSettingsWindow*>(object);
        else
            delete static_cast<BakkesMod::Plugin::PluginWindow*>(object);
        EXPECT_TRUE(client.expired());
    }
}

TEST(PluginWindowBaseTest, AnswersTheNameAndFollowsOpenAndClose) {
    Melvory plugin;
    BakkesMod::Plugin::PluginWindow& window = plugin;
    BakkesMod::Plugin::PluginSettingsWindow& settings = plugin;
    EXPECT_EQ(window.GetMenuName(), "Melvory");
    EXPECT_EQ(window.GetMenuTitle(), "Melvory");
    EXPECT_EQ(settings.GetPluginName(), "Melvory");
    // Changing the title must not change the menu name, which stays fixed.
    plugin.menuTitle = "Other";
    EXPECT_EQ(window.GetMenuName(), "Melvory") << "the name does not follow the title";
    EXPECT_EQ(window.GetMenuTitle(), "Other");

    EXPECT_FALSE(plugin.isWindowOpen);
    // Closing a window that was never opened, or opening it twice, leaves a plain open or closed
    // state; both host queries answer false either way.
    window.OnClose();
    EXPECT_FALSE(plugin.isWindowOpen);
    window.OnOpen();
    window.OnOpen();
    EXPECT_TRUE(plugin.isWindowOpen);
    EXPECT_FALSE(window.FirstHostQuery());
    EXPECT_FALSE(window.SecondHostQuery());
    window.OnClose();
    EXPECT_FALSE(plugin.isWindowOpen);
    EXPECT_FALSE(window.FirstHostQuery());
    EXPECT_FALSE(window.SecondHostQuery());
}

TEST(PluginWindowBaseTest, SetImGuiContextMakesTheHostContextCurrent) {
    TestHost host;
    Melvory plugin;
    ImGuiContext* other = ImGui::CreateContext();
    // Either base takes the context as an integer handle and makes it current, so the test
    // switches to a fresh context and then back to the host's.
    static_cast<BakkesMod::Plugin::PluginSettingsWindow&>(plugin).SetImGuiContext(
        reinterpret_cast<std::uintptr_t>(other));
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    static_cast<BakkesMod::Plugin::PluginWindow&>(plugin).SetImGuiContext(host.ContextHandle());
    EXPECT_EQ(ImGui::GetCurrentContext(), host.Context());
    ImGui::DestroyContext(other);
    ImGui::SetCurrentContext(host.Context());
}

}  // namespace
