// The built plugin library, opened with the operating system's loader as a
// host opens it: what it exports and how its two entry points behave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "SharedLibrary.h"
#include "bakkesmod/plugin/PluginExport.h"
#include "bakkesmod/plugin/PluginSettingsWindow.h"
#include "bakkesmod/plugin/PluginWindow.h"
#include "bakkesmod/plugin/bakkesmodplugin.h"

namespace {

using PluginHolder = std::shared_ptr<BakkesMod::Plugin::BakkesModPlugin>;

// Opens the library at MELVORY_PLUGIN_PATH for each test; record points into that library, so it
// stays valid only while library is alive.
class PluginLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = static_cast<const PluginExportRecord*>(library.Symbol("exports"));
        ASSERT_NE(record, nullptr);
    }

    // Turns createPlugin's void* back into the holder; the tests compare these addresses, so they
    // expect repeated calls to return the same holder.
    PluginHolder* GetPlugin() { return static_cast<PluginHolder*>(record->createPlugin()); }

    SharedLibrary library{MELVORY_PLUGIN_PATH};
    const PluginExportRecord* record = nullptr;
};

TEST_F(PluginLibraryTest, ExportsTheRecordInEightSlots) {
    // Read as the host does, slot by slot: integers have zero high halves.
    std::uint64_t slots[8];
    // Copying the first 64 bytes as eight words avoids any cast of the record; slots 0 and 5 are
    // compared whole, so any nonzero high half fails.
    std::memcpy(slots, record, sizeof slots);
    EXPECT_EQ(slots[0], 95u);
    EXPECT_EQ(slots[5], 1u);
    EXPECT_STREQ(record->className, "Melvory");
    // Compares pointers, not text: the display name must be the very same string as the class
    // name.
    EXPECT_EQ(record->displayName, record->className);
    EXPECT_STREQ(record->version, "1.1.0");
    const std::string source = record->sourceFile;
    EXPECT_TRUE(source.ends_with("Plugin/src/Melvory.cpp")) << source;
    // The record's function slots must equal what the loader resolves by name, so they have to be
    // the exported functions themselves.
    EXPECT_EQ(reinterpret_cast<void*>(record->createPlugin), library.Symbol("getPlugin"));
    EXPECT_EQ(reinterpret_cast<void*>(record->destroyPlugin), library.Symbol("deleteMe"));
}

TEST_F(PluginLibraryTest, ExportsOnlyTheEntryPointsAndThePluginInterface) {
    struct {
        const char* name;
        bool exported;
    } cases[] = {
        {"getPlugin", true},
        {"deleteMe", true},
        {"_ZTVN9BakkesMod6Plugin15BakkesModPluginE", true},   // its virtual table
        {"_ZN9BakkesMod6Plugin15BakkesModPlugin6onLoadEv", true},
        {"_ZN9BakkesMod6Plugin15BakkesModPlugin8onUnloadEv", true},
        {"_ZN7Melvory6onLoadEv", false},  // the plugin's own code
        {"_ZN5ImGui8NewFrameEv", false},  // its own copy of ImGui
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null Symbol means the name is not exported; SCOPED_TRACE tags any failure with the
        // name that broke it.
        EXPECT_EQ(library.Symbol(c.name) != nullptr, c.exported);
    }
}

TEST_F(PluginLibraryTest, GetPluginKeepsOneObjectUntilDeleteMe) {
    PluginHolder* holder = GetPlugin();
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(*holder);
    EXPECT_EQ(GetPlugin(), holder);
    // The weak pointer shows below that destroyPlugin dropped the last owner and nothing else kept
    // the object alive.
    std::weak_ptr<BakkesMod::Plugin::BakkesModPlugin> first = *holder;

    auto* settings = dynamic_cast<BakkesMod::Plugin::PluginSettingsWindow*>(holder->get());
    auto* window = dynamic_cast<BakkesMod::Plugin::PluginWindow*>(holder->get());
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(settings->GetPluginName(), "Melvory");
    EXPECT_EQ(window->GetMenuName(), "Melvory");

    record->destroyPlugin();
    EXPECT_FALSE(*holder);
    EXPECT_TRUE(first.expired());

    // A later call refills that same holder with a new object, so the test ends with destroyPlugin
    // to leave nothing behind.
    EXPECT_EQ(GetPlugin(), holder);
    EXPECT_TRUE(*holder);
    record->destroyPlugin();
}

TEST_F(PluginLibraryTest, DeleteMeBeforeGetPluginDoesNothing) {
    // Runs on an empty holder and must not stop the next createPlugin from making an object.
    record->destroyPlugin();
    PluginHolder* holder = GetPlugin();
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(*holder);
    record->destroyPlugin();
}

}  // namespace
