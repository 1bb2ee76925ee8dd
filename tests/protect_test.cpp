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

class ProtectedTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetProtectKeyFile(KeyFile()); }
    void TearDown() override { SetProtectKeyFile({}); }
    fs::path KeyFile() { return host.Root() / "keys" / "protect.key"; }
    TestHost host;
};

TEST_F(ProtectedTextTest, RoundTripsValuesOfEveryLength) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Lengths around the three-byte groups of base64, and every byte value.
    for (const std::string& clear : {std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"),
                                     std::string("BQC4x-token_with.dots"), all}) {
        SCOPED_TRACE(clear.size());
        std::string text, back, error;
        ASSERT_TRUE(ProtectText(clear, text, error)) << error;
        EXPECT_TRUE(IsProtectedText(text));
        // (A short value can turn up in base64 by chance.)
        if (clear.size() > 8) {
            EXPECT_EQ(text.find(clear), std::string::npos);
        }
        ASSERT_TRUE(UnprotectText(text, back, error)) << error;
        EXPECT_EQ(back, clear);
    }
}

TEST_F(ProtectedTextTest, SameValueProtectsDifferentlyEachTime) {
    std::string first, second, error;
    ASSERT_TRUE(ProtectText("secret", first, error));
    ASSERT_TRUE(ProtectText("secret", second, error));
    EXPECT_NE(first, second);
}

TEST_F(ProtectedTextTest, EmptyValueIsTheMarkerAloneAndNeedsNoKey) {
    std::string text, back = "old", error;
    ASSERT_TRUE(ProtectText("", text, error));
    EXPECT_EQ(text, kProtectedMarker);
    ASSERT_TRUE(UnprotectText(text, back, error));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(fs::exists(KeyFile()));
}

TEST_F(ProtectedTextTest, ClearTokensAreNotTakenForProtected) {
    for (const char* clear : {"", "BQDk3x", "AQAy-_", "0123456789abcdef", "protected:", " !protected:"}) {
        SCOPED_TRACE(clear);
        EXPECT_FALSE(IsProtectedText(clear));
    }
}

TEST_F(ProtectedTextTest, RejectsDamagedText) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    std::string flipped = text;
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"bit flipped", flipped},
        {"cut short", text.substr(0, text.size() - 4)},
        {"not base64", std::string(kProtectedMarker) + "@@@@"},
        {"too short for a box", std::string(kProtectedMarker) + "AAAA"},
        {"padding in the middle", std::string(kProtectedMarker) + "AA==AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        back = "kept";
        error.clear();
        EXPECT_FALSE(UnprotectText(c.text, back, error));
        EXPECT_EQ(back, "kept");
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(ProtectedTextTest, ValueFromAnotherKeyDoesNotOpen) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    SetProtectKeyFile(host.Root() / "other" / "protect.key");
    ASSERT_TRUE(ProtectText("make the other key", back, error));
    back.clear();
    EXPECT_FALSE(UnprotectText(text, back, error));
    EXPECT_EQ(error, "the protected value does not open with this user's key");
    EXPECT_TRUE(back.empty());
}

TEST_F(ProtectedTextTest, OpeningNeedsTheKeyFileAndDoesNotMakeOne) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    fs::remove(KeyFile());
    EXPECT_FALSE(UnprotectText(text, back, error));
    EXPECT_FALSE(fs::exists(KeyFile()));
}

// [SECTION] The key file

TEST_F(ProtectedTextTest, KeyFileIsMadeOnFirstUseUnderTheUserDataFolder) {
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

TEST_F(ProtectedTextTest, FallsBackToTheHomeFolderWithoutXdgDataHome) {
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

TEST_F(ProtectedTextTest, RefusesAKeyFileOthersCanReach) {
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

TEST_F(ProtectedTextTest, RefusesAKeyFileOfTheWrongSize) {
    WriteFileBytes(KeyFile(), "short");
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    std::string text, error;
    EXPECT_FALSE(ProtectText("token", text, error));
    EXPECT_EQ(error, "the key file has the wrong size");
    EXPECT_EQ(ReadFileBytes(KeyFile()), "short");
}

}  // namespace
