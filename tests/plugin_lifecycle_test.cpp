#include <atomic>
#include <cstring>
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

constexpr const char* kEvent = "Function OnlineSubsystemEOS.OnlinePlayerInterfaceEOS.SetRichPresence";

class PluginLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        fontLarge = nullptr;
        fontRegular = nullptr;
        host.InstallFont();
    }
    void TearDown() override { globalCvarManager.reset(); }
    TestHost host;
};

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

TEST_F(PluginLifecycleTest, AFailedFontIsReportedAndStopsNothing) {
    host.SetFontStatus("FontLarge", GuiManagerWrapper::kFontQueued);
    LoadedPlugin loaded;
    loaded->onLoad();
    EXPECT_EQ(host.Logs(), std::vector<std::string>{"[Melvory/Error]: Failed to load FontLarge"});
    EXPECT_EQ(fontLarge, nullptr);
    EXPECT_NE(fontRegular, nullptr);
    EXPECT_EQ(host.DrawableCount(), 1u);
}

TEST_F(PluginLifecycleTest, WithoutAGameWrapperNothingIsHooked) {
    LoadedPlugin loaded(false);
    loaded->onLoad();
    EXPECT_TRUE(loaded->statusImpl);
    EXPECT_EQ(host.HookCount(kEvent, false), 0u);
    EXPECT_EQ(host.DrawableCount(), 0u);
    loaded->onUnload();
}

TEST_F(PluginLifecycleTest, DeleteMeBeforeGetPluginDoesNothing) {
    deleteMe();
    deleteMe();
    LoadedPlugin loaded;
    EXPECT_TRUE(loaded.plugin);
}

// The host keeps hooks and drawables after the object is gone: firing them
// must reach nothing.
TEST_F(PluginLifecycleTest, CallbacksHeldByTheHostOutliveThePlugin) {
    std::weak_ptr<SpotifyAPI> client;
    std::weak_ptr<StatusImpl> status;
    {
        LoadedPlugin loaded;
        loaded->onLoad();
        client = loaded->spotify;
        status = loaded->statusImpl;
        {
            std::scoped_lock lock(loaded->spotify->dataMutex);
            loaded->spotify->displayCustomStatus = true;
        }
        loaded->onUnload();
        host.RunDrawables();  // after onUnload, before release
    }
    EXPECT_TRUE(client.expired());
    EXPECT_TRUE(status.expired());

    host.RunDrawables();
    host.RunTasks();
    alignas(8) unsigned char block[32] = {};
    host.CallGameFunction(kEvent, block);
    EngineWideString record;
    std::memcpy(&record, block + kPresenceTextOffset, sizeof record);
    EXPECT_EQ(record.data, nullptr) << "no hook ran on the destroyed status override";
    host.CallGameFunction(kEvent, nullptr);
}

// A second load within one library lifetime replaces the console while HTTP
// and loopback threads still log (ThreadSanitizer flags an unguarded pointer).
TEST_F(PluginLifecycleTest, ASecondLoadWhileAnotherThreadLogsIsSafe) {
    LoadedPlugin loaded;
    loaded->onLoad();
    std::atomic<bool> stop{false};
    std::thread logger([&] {
        while (!stop) LogInfo("Waiting for Spotify...");
    });
    for (int load = 0; load < 5; ++load) loaded->onLoad();
    stop = true;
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
        loaded->spotify->authenticated = true;
        loaded->spotify->accessToken = "access";
        loaded->spotify->tokenExpiry = std::numeric_limits<std::int64_t>::max();
    }
    BakkesMod::Plugin::PluginWindow& window = *loaded.plugin;
    std::atomic<bool> stop{false};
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
    plugin.menuTitle = "Other";
    EXPECT_EQ(window.GetMenuName(), "Melvory") << "the name does not follow the title";
    EXPECT_EQ(window.GetMenuTitle(), "Other");

    EXPECT_FALSE(plugin.isWindowOpen);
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
    static_cast<BakkesMod::Plugin::PluginSettingsWindow&>(plugin).SetImGuiContext(
        reinterpret_cast<std::uintptr_t>(other));
    EXPECT_EQ(ImGui::GetCurrentContext(), other);
    static_cast<BakkesMod::Plugin::PluginWindow&>(plugin).SetImGuiContext(host.ContextHandle());
    EXPECT_EQ(ImGui::GetCurrentContext(), host.Context());
    ImGui::DestroyContext(other);
    ImGui::SetCurrentContext(host.Context());
}

}  // namespace
