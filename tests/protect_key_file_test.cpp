// The key file that protects saved secrets where the system keeps no key for
// the user (Linux): made on first use, private to the user, checked on use.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProtectedText.h"
#include "SettingsTestKit.h"
#include "TestHost.h"
#include "platform/Protect.h"

namespace {

namespace fs = std::filesystem;

class ProtectKeyFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetProtectKeyFile(KeyFile()); }
    void TearDown() override { SetProtectKeyFile({}); }
    fs::path KeyFile() { return host.Root() / "keys" / "protect.key"; }
    TestHost host;
};

TEST_F(ProtectKeyFileTest, ValueFromAnotherKeyDoesNotOpen) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    SetProtectKeyFile(host.Root() / "other" / "protect.key");
    ASSERT_TRUE(ProtectText("make the other key", back, error));
    back.clear();
    EXPECT_FALSE(UnprotectText(text, back, error));
    EXPECT_EQ(error, "the protected value does not open with this user's key");
    EXPECT_TRUE(back.empty());
}

TEST_F(ProtectKeyFileTest, OpeningNeedsTheKeyFileAndDoesNotMakeOne) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    fs::remove(KeyFile());
    EXPECT_FALSE(UnprotectText(text, back, error));
    EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(ProtectKeyFileTest, KeyFileIsMadeOnFirstUseUnderTheUserDataFolder) {
    SetProtectKeyFile({});
    std::string text, error;
    ASSERT_TRUE(ProtectText("token", text, error)) << error;
    const fs::path key = host.UserDataFolder() / "melvory" / "protect.key";
    ASSERT_TRUE(fs::exists(key));
    EXPECT_EQ(fs::file_size(key), 32u);
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(key.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(ProtectKeyFileTest, FallsBackToTheHomeFolderWithoutXdgDataHome) {
    SetProtectKeyFile({});
    const std::string home = (host.Root() / "home").string();
    const char* oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    // A relative value does not count, as the base directory rules say.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    std::string text, error;
    EXPECT_TRUE(ProtectText("token", text, error)) << error;
    EXPECT_TRUE(fs::exists(fs::path(home) / ".local" / "share" / "melvory" / "protect.key"));
    setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(ProtectKeyFileTest, RefusesAKeyFileOthersCanReach) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    for (mode_t mode : {0640, 0604, 0620, 0660, 0644}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(KeyFile().c_str(), mode), 0);
        error.clear();
        EXPECT_FALSE(ProtectText("token", back, error));
        EXPECT_EQ(error, "the key file is open to other users (it must be mode 0600)");
        EXPECT_FALSE(UnprotectText(text, back, error));
    }
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    EXPECT_TRUE(UnprotectText(text, back, error));
}

TEST_F(ProtectKeyFileTest, RefusesAKeyFileOfTheWrongSize) {
    WriteFileBytes(KeyFile(), "short");
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    std::string text, error;
    EXPECT_FALSE(ProtectText("token", text, error));
    EXPECT_EQ(error, "the key file has the wrong size");
    EXPECT_EQ(ReadFileBytes(KeyFile()), "short");
}

}  // namespace
