// Loads the built plugin library the way a host does (the system's loader:
// dlopen, or LoadLibraryW on Windows) and checks what it exports.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "SharedLibrary.h"
#include "TestHost.h"
#include "bakkesmod/plugin/PluginExport.h"
#include "bakkesmod/plugin/PluginSettingsWindow.h"
#include "bakkesmod/plugin/PluginWindow.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"

namespace {

using PluginHolder = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

class PluginExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        record_ = static_cast<const PluginExportRecord*>(library_.Symbol("exports"));
        ASSERT_NE(record_, nullptr);
    }

    SharedLibrary library_{MELVORY_PLUGIN_PATH};
    const PluginExportRecord* record_ = nullptr;
};

TEST_F(PluginExportsTest, RecordHasEightSlotsInOrder) {
    const auto* slots = reinterpret_cast<const std::uint64_t*>(record_);
    EXPECT_EQ(slots[0], 95u);
    // Relative to the project's root: the build machine's folders stay out of the shipped library.
    EXPECT_STREQ(reinterpret_cast<const char*>(slots[1]), "Plugin/src/Melvory.cpp");
    EXPECT_STREQ(reinterpret_cast<const char*>(slots[2]), "Melvory");
    EXPECT_EQ(slots[3], slots[2]) << "class name and plugin name are one text";
    EXPECT_STREQ(reinterpret_cast<const char*>(slots[4]), "1.1.0");
    EXPECT_EQ(slots[5], 1u);
    EXPECT_EQ(slots[6], reinterpret_cast<std::uint64_t>(library_.Symbol("getPlugin")));
    EXPECT_EQ(slots[7], reinterpret_cast<std::uint64_t>(library_.Symbol("deleteMe")));
}

TEST_F(PluginExportsTest, GetPluginReturnsOneHolderAndDeleteMeEmptiesIt) {
    record_->destroyPlugin();  // before any getPlugin: nothing to do
    auto* first = static_cast<PluginHolder*>(record_->createPlugin());
    auto* second = static_cast<PluginHolder*>(record_->createPlugin());
    ASSERT_EQ(first, second);
    ASSERT_TRUE(*first);
    BakkesMod::Plugin::BakkesModPlugin* object = first->get();
    EXPECT_EQ(first->use_count(), 1);
    EXPECT_NE(dynamic_cast<BakkesMod::Plugin::PluginWindow*>(object), nullptr);
    EXPECT_NE(dynamic_cast<BakkesMod::Plugin::PluginSettingsWindow*>(object), nullptr);
    record_->destroyPlugin();
    EXPECT_FALSE(*first);
    record_->destroyPlugin();
    EXPECT_TRUE(*static_cast<PluginHolder*>(record_->createPlugin())) << "getPlugin after deleteMe makes a new object";
    record_->destroyPlugin();
}

// Everything the library exports beyond its entry points belongs to the SDK's
// plugin interface: not the plugin's own classes, not its copy of ImGui.
TEST_F(PluginExportsTest, ExportsNothingElseOfOurs) {
    std::set<std::string> entryPoints;
    for (const std::string& symbol : library_.ExportedNames()) {
        if (symbol == "exports" || symbol == "getPlugin" || symbol == "deleteMe") {
            entryPoints.insert(symbol);
        } else if (symbol.find("N9BakkesMod6Plugin15BakkesModPlugin") == std::string::npos) {
            ADD_FAILURE() << "unexpected export: " << symbol;
        }
    }
    EXPECT_EQ(entryPoints, (std::set<std::string>{"exports", "getPlugin", "deleteMe"}));
    EXPECT_NE(library_.Symbol("_ZTVN9BakkesMod6Plugin15BakkesModPluginE"), nullptr) << "the interface's virtual table";
    EXPECT_NE(library_.Symbol("_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv"), nullptr);
    EXPECT_EQ(library_.Symbol("_ZN5ImGui8NewFrameEv"), nullptr);
}

// The plugin draws with its own copy of ImGui into the context the host gives it.
TEST_F(PluginExportsTest, PluginWindowAppearsInTheHostFrame) {
    if (MELVORY_PLUGIN_OWNS_SDK)
        GTEST_SKIP() << "the library carries its own copy of the stand-in SDK, which no test host serves";
    TestHost host;
    {
        auto* holder = static_cast<PluginHolder*>(record_->createPlugin());
        PluginHolder plugin = *holder;
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->onLoad();
        auto* window = dynamic_cast<BakkesMod::Plugin::PluginWindow*>(plugin.get());
        ASSERT_NE(window, nullptr);
        window->SetImGuiContext(host.ContextHandle());
        window->OnOpen();

        ImDrawData* frame = nullptr;
        for (int i = 0; i < 2; ++i) {  // a new window is sized and shown from its second frame
            host.NewFrame();
            window->Render();
            frame = host.EndFrame();
        }
        ImGuiWindow* drawn = ImGui::FindWindowByName("Melvory");
        ASSERT_NE(drawn, nullptr) << "the plugin's window is in the host's context";
        EXPECT_TRUE(drawn->Active);
        EXPECT_EQ(drawn->Size.x, 155.0f) << "the authentication notice";
        EXPECT_EQ(drawn->Size.y, 50.0f);
        bool inFrame = false;
        for (int i = 0; i < frame->CmdListsCount; ++i)
            inFrame |= frame->CmdLists[i] == drawn->DrawList && frame->CmdLists[i]->VtxBuffer.Size > 0;
        EXPECT_TRUE(inFrame) << "the host's draw data holds the plugin's window";

        plugin->onUnload();
        record_->destroyPlugin();
    }
    host.DropPending();
}

}  // namespace
