// The plugin's files under a data folder whose name is not ASCII: Windows
// hands such a name only to the wide file calls, and the log lines carry the
// path as UTF-8.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "PathText.h"
#include "SettingsTestKit.h"

namespace {

namespace fs = std::filesystem;

class WidePathsTest : public SettingsFixture {
protected:
    // German, Japanese and a character beyond the 16-bit range.
    const fs::path dataFolder = host.Root() / fs::path(u8"D\u00e4t\u00e4-\u30c7\u30fc\u30bf-\U0001F3B5");
};

TEST_F(WidePathsTest, SettingsAreSavedAndReadBackUnderTheFolder) {
    host.SetDataFolder(dataFolder);
    overlaySettings.overlayWidth = 300.5f;
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientId = "my-client-id";
        plugin->spotify->refreshToken = "AQrefresh-token-5e2b";
    }
    plugin->SaveSettings();
    ASSERT_TRUE(fs::exists(dataFolder / "Melvory" / "LatestSave.json"));
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Saved Settings!"));

    overlaySettings = OverlaySettings{};
    plugin->spotify = std::make_shared<SpotifyAPI>();
    plugin->LoadSettings();
    EXPECT_EQ(overlaySettings.overlayWidth, 300.5f);
    std::scoped_lock lock(plugin->spotify->dataMutex);
    EXPECT_EQ(plugin->spotify->clientId, "my-client-id");
    EXPECT_EQ(plugin->spotify->refreshToken, "AQrefresh-token-5e2b");
}

TEST_F(WidePathsTest, LogLinesNameTheFolderInUtf8) {
    WriteFileBytes(dataFolder, "a file where the data folder should be");
    host.SetDataFolder(dataFolder);
    plugin->SaveSettings();
    const std::string expected = "[Melvory/Error]: Failed to create the settings folder " +
                                 PathText(dataFolder / "Melvory") + ": ";
    const std::vector<std::string> errors = LogsWith("[Melvory/Error]: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with(expected)) << errors[0];
    EXPECT_NE(errors[0].find("D\xC3\xA4t\xC3\xA4-\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF-\xF0\x9F\x8E\xB5"), std::string::npos)
        << errors[0];
}

}  // namespace
