// The key file that protects saved secrets where the system keeps no key for
// the user (Linux): made on first use, private to the user, checked on use.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProtectedText.h"
#include "SettingsTestKit.h"
#include "TestHost.h"
#include "platform/Protect.h"

namespace {

namespace fs = std::filesystem;

// SetUp points ProtectText and UnprotectText at a key path under the test host's root, and
// TearDown passes an empty path, which the first-use test shows sends them back to the default
// place under the user data folder.
class ProtectKeyFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetProtectKeyFile(KeyFile()); }
    void TearDown() override { SetProtectKeyFile({}); }
    fs::path KeyFile() { return host.Root() / "keys" / "protect.key"; }
    TestHost host;
};

// The second ProtectText makes a second key at the new path on first use. `back` is cleared before
// the open, so its emptiness afterwards shows that the failing UnprotectText wrote nothing.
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

// After the key file is removed, the open fails and no new key file appears at the path.
TEST_F(ProtectKeyFileTest, OpeningNeedsTheKeyFileAndDoesNotMakeOne) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    fs::remove(KeyFile());
    EXPECT_FALSE(UnprotectText(text, back, error));
    EXPECT_FALSE(fs::exists(KeyFile()));
}

// With the path override cleared, the first protect makes a 32-byte key at
// UserDataFolder/melvory/protect.key. The file gets mode 0600, and its folder gives group and
// others no bits, so masking with 0077 leaves zero.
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

// HOME is pointed at a folder under the test root. XDG_DATA_HOME is set to a relative path, which
// must be ignored, so the key lands under HOME/.local/share/melvory. HOME is put back afterwards.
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

// Each mode in the list gives group or others read or write. Both ProtectText and UnprotectText
// refuse the key file in each of them, and setting it back to 0600 opens the old text again, so
// the refusals left the key intact.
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

// A key file of 5 bytes, not 32, is refused with its own message, and its contents are left as
// they were rather than replaced by a new key.
TEST_F(ProtectKeyFileTest, RefusesAKeyFileOfTheWrongSize) {
    WriteFileBytes(KeyFile(), "short");
    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    std::string text, error;
    EXPECT_FALSE(ProtectText("token", text, error));
    EXPECT_EQ(error, "the key file has the wrong size");
    EXPECT_EQ(ReadFileBytes(KeyFile()), "short");
}

// [SECTION] The settings file while the key file is refused

class SettingsKeyFileTest : public SettingsFixture {
protected:
    // Sets all four credential fields under dataMutex and closes that scope before SaveSettings.
    // It then clears the host records, so later log checks see only what comes after the save.
    void SaveCredentials() {
        {
            std::scoped_lock lock(plugin->spotify->dataMutex);
            plugin->spotify->clientId = "my-id";
            plugin->spotify->clientSecret = "client-secret-7f3a";
            plugin->spotify->accessToken = "BQaccess-9c1d";
            plugin->spotify->refreshToken = "AQrefresh-5e2b";
        }
        plugin->SaveSettings();
        host.ClearRecords();
    }
    // A new load, as at the next start of the game.
    void LoadAgain() {
        // Builds a new Melvory object with new wrappers, so nothing carries over in memory and the
        // credentials can come only from the settings file.
        plugin = std::make_shared<Melvory>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->spotify = std::make_shared<SpotifyAPI>();
        plugin->LoadSettings();
    }
    // Joins the three secret fields with single spaces, so a result of two spaces alone means all
    // three came back empty.
    std::string Secrets() {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        return plugin->spotify->clientSecret + " " + plugin->spotify->accessToken + " " + plugin->spotify->refreshToken;
    }
    // Returns the Auth object as stored in the file, that is, the protected texts rather than the
    // values they hold.
    nlohmann::json Auth() { return nlohmann::json::parse(ReadSettings())["Auth"]; }
};

// A key file at 0640 is refused, so the load leaves all three secrets empty and logs one warning
// for each. The save in between writes the Auth section exactly as it was read, so once the mode
// is back at 0600 a new load opens all three again.
TEST_F(SettingsKeyFileTest, CredentialsThatDidNotOpenSurviveSavesUntilTheKeyIsRepaired) {
    SaveCredentials();
    const nlohmann::json saved = Auth();
    ASSERT_EQ(chmod(KeyFile().c_str(), 0640), 0);
    LoadAgain();
    EXPECT_EQ(Secrets(), "  ");
    EXPECT_EQ(LogsWith("[Melvory/Warning]: ").size(), 3u);

    // Saves meanwhile (the unload's at the latest) write the texts as they were read.
    overlaySettings.overlayWidth = 300.0f;
    plugin->SaveSettings();
    EXPECT_EQ(Auth(), saved);
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Saved Settings!"));

    ASSERT_EQ(chmod(KeyFile().c_str(), 0600), 0);
    LoadAgain();
    EXPECT_EQ(Secrets(), "client-secret-7f3a BQaccess-9c1d AQrefresh-5e2b");
}

// The load runs under another key, so nothing opens. Each value changed afterwards is protected
// anew with the current key, as the refresh token shows, while the unchanged client secret is
// written back as read.
TEST_F(SettingsKeyFileTest, AValueTheUserChangesIsNoLongerKeptAsRead) {
    SaveCredentials();
    const nlohmann::json saved = Auth();
    SetProtectKeyFile(host.Root() / "another-key" / "protect.key");
    LoadAgain();
    EXPECT_EQ(Secrets(), "  ");

    // A new login: both tokens change, the secret stays as read.
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->accessToken = "BQnew-access";
        plugin->spotify->refreshToken = "AQnew-refresh";
    }
    plugin->SaveSettings();
    const nlohmann::json after = Auth();
    EXPECT_EQ(after["ClientSecret"], saved["ClientSecret"]);
    EXPECT_NE(after["AccessToken"], saved["AccessToken"]);
    std::string clear, error;
    ASSERT_TRUE(UnprotectText(after["RefreshToken"].get<std::string>(), clear, error)) << error;
    EXPECT_EQ(clear, "AQnew-refresh");

    // Gone for good, even when the value returns to what it was.
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->accessToken.clear();
    }
    plugin->SaveSettings();
    // An empty value is saved as the bare marker, not as the text that was read.
    EXPECT_EQ(Auth()["AccessToken"], "!protected:");
}

// Opening a FIFO for reading blocks until a writer appears, so the load runs on another thread
// with a 20-second limit and must give up without opening the FIFO that way.
TEST_F(SettingsKeyFileTest, AFifoAtTheKeyFilePathIsRefusedWithoutWaiting) {
    SaveCredentials();
    fs::remove(KeyFile());
    ASSERT_EQ(mkfifo(KeyFile().c_str(), 0600), 0);
    auto load = std::async(std::launch::async, [this] { LoadAgain(); });
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Free the blocked open so the test can end, then fail.
        int writer = open(KeyFile().c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        // Waits for the thread to end, so it does not outlive the fixture it uses.
        load.wait();
        FAIL() << "the load waited on the FIFO";
    }
    // get() rethrows any exception LoadAgain raised on the other thread.
    load.get();
    EXPECT_EQ(LogsWith("[Melvory/Warning]: "),
              (std::vector<std::string>{
                  "[Melvory/Warning]: Could not unprotect ClientSecret in the settings file, it was not read: "
                  "the key file is not a regular file",
                  "[Melvory/Warning]: Could not unprotect AccessToken in the settings file, it was not read: "
                  "the key file is not a regular file",
                  "[Melvory/Warning]: Could not unprotect RefreshToken in the settings file, it was not read: "
                  "the key file is not a regular file"}));
    EXPECT_EQ(Secrets(), "  ");
    // A save that has to protect a new value refuses the FIFO too.
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientSecret = "new-secret";
    }
    host.ClearRecords();
    // The new client secret has to be protected, the FIFO refuses that, and the whole save is
    // abandoned with one error line.
    plugin->SaveSettings();
    EXPECT_EQ(host.Logs(), std::vector<std::string>{"[Melvory/Error]: Failed to protect the credentials, settings not "
                                                    "saved: the key file is not a regular file"});
}

}  // namespace
