/*
 * Tests that saving the plugin settings writes the expected JSON document, and that the writer
 * behaves correctly around it. Each test drives SaveSettings or QueueSaveSettings on the fixture's
 * plugin, then checks three things: the bytes of the settings file, the log lines the host
 * recorded, and what is left in the settings folder. The cases cover how each value is formatted,
 * that credentials are stored only in protected form, and that any failure leaves the previous
 * file in place with no temporary file. Further cases check ordering across threads and a stop,
 * and retries while another program holds the file.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CountingClock.h"
#include "ProtectedText.h"
#include "SettingsTestKit.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The one line a successful save logs; tests compare against it to count writes.
const std::string kSavedLine = "[Melvory/Info]: Saved Settings!";
// A clean save leaves only the settings file in its folder, with no leftover temporary.
const std::vector<std::string> kOnlyTheFile = {"LatestSave.json"};

// The file is written as text: on Windows its lines end in CR LF.
std::string Golden() { return TextFileBytes(ReadFileBytes(fs::path(MELVORY_FIXTURES) / "settings" / "defaults.json")); }

// Mode 0444: anyone may read, nobody may write.
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

// Decodes one protected field under "Auth" and returns the clear text. A decoding failure is
// recorded as a non-fatal expectation that names the key and the error.
std::string Unprotected(const json& doc, const char* key) {
    std::string clear, error;
    EXPECT_TRUE(UnprotectText(doc["Auth"][key].get<std::string>(), clear, error)) << key << ": " << error;
    return clear;
}

// Adds credential set-up and a fixed old document to the shared settings fixture.
class SettingsWriterTest : public SettingsFixture {
protected:
    // Takes the client's dataMutex so the credentials change as a unit, the way other threads
    // would see them.
    void SetCredentials(const std::string& secret, const std::string& access, const std::string& refresh) {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientId = "my-client-id";
        plugin->spotify->clientSecret = secret;
        plugin->spotify->accessToken = access;
        plugin->spotify->refreshToken = refresh;
    }
    // The old file a failed save must leave alone.
    const std::string oldFile = "{\"ConfigVersion\": 2, \"Overlay\": {\"OverlayWidth\": 333.0}}";
};

// With untouched defaults the output must match the fixture byte for byte, and one info line must
// be logged.
TEST_F(SettingsWriterTest, DefaultsGiveTheGoldenDocument) {
    plugin->SaveSettings();
    EXPECT_EQ(ReadSettings(), Golden());
    EXPECT_EQ(host.Logs(), std::vector<std::string>{kSavedLine});
    EXPECT_EQ(SettingsFolderEntries(), kOnlyTheFile);
    // Empty values need no key: a user without credentials gets no key file.
    EXPECT_FALSE(fs::exists(KeyFile()));
}

// Points the data folder at a path that does not yet exist, so the first save must create every
// missing level. The second save then only rewrites the file.
TEST_F(SettingsWriterTest, CreatesMissingFoldersThenOnlyRewritesTheFile) {
    host.SetDataFolder(host.Root() / "fresh" / "data");
    plugin->SaveSettings();
    EXPECT_EQ(ReadSettings(), Golden());
    overlaySettings.overlayWidth = 300.5f;
    plugin->SaveSettings();
    EXPECT_NE(ReadSettings().find("\"OverlayWidth\": 300.5,"), std::string::npos);
    EXPECT_EQ(LogsWith("[Melvory/Info]: ").size(), 2u);
    EXPECT_TRUE(LogsWith("[Melvory/Error]: ").empty());
}

// Each case starts from default settings and a new client, applies one change, and searches the
// saved text for the expected lines.
TEST_F(SettingsWriterTest, WritesEachValueInItsForm) {
    struct {
        const char* name;
        std::function<void(OverlaySettings&, SpotifyAPI&)> change;
        std::vector<std::string> lines;
        const char* absent = nullptr;
    } cases[] = {
        {"expiry drops the fraction of a second",
         [](OverlaySettings&, SpotifyAPI& c) { c.tokenExpiry = 1'800'000'001LL * 10'000'000 - 1; },
         {"\"TokenExpiryUnix\": 1800000000"}},
        {"expiry of zero", [](OverlaySettings&, SpotifyAPI& c) { c.tokenExpiry = 0; }, {"\"TokenExpiryUnix\": 0"}},
        {"negative expiry", [](OverlaySettings&, SpotifyAPI& c) { c.tokenExpiry = -5; }, {"\"TokenExpiryUnix\": 0"}},
        {"opacity key carries the background alpha",
         [](OverlaySettings& s, SpotifyAPI&) {
             // The background alpha of 128 is what appears under both OverlayOpacity and Alpha.
             s.backgroundAlpha = 128;
             // overlayOpacity itself is never written, so its value 41 must appear nowhere in the
             // text.
             s.overlayOpacity = 41;
         },
         {"\"OverlayOpacity\": 128,", "\"Alpha\": 128,"},
         "41"},
        {"half pixel", [](OverlaySettings& s, SpotifyAPI&) { s.overlayWidth = 300.5f; }, {"\"OverlayWidth\": 300.5,"}},
        {"float error shows", [](OverlaySettings& s, SpotifyAPI&) { s.albumCoverScale = 0.1f; },
         {"\"Scale\": 0.10000000149011612"}},
        {"not a number is null", [](OverlaySettings& s, SpotifyAPI&) { s.globalScale = std::nanf(""); },
         {"\"GlobalScale\": null,"}},
        {"infinity is null",
         [](OverlaySettings& s, SpotifyAPI&) { s.titleColor[0] = std::numeric_limits<float>::infinity(); },
         {"\"R\": null"}},
        {"colour beyond one stays", [](OverlaySettings& s, SpotifyAPI&) { s.progressColor[2] = 1.5f; },
         {"\"B\": 1.5,"}},
        {"display mode unsigned",
         [](OverlaySettings& s, SpotifyAPI&) { s.displayMode = static_cast<DisplayMode>(200); },
         {"\"DisplayMode\": 200,"}},
        {"client id unescaped", [](OverlaySettings&, SpotifyAPI& c) { c.clientId = "Zo\xC3\xAB-\xE5\xAE\xA2"; },
         {"\"ClientId\": \"Zo\xC3\xAB-\xE5\xAE\xA2\","}},
        {"quote in client id escaped", [](OverlaySettings&, SpotifyAPI& c) { c.clientId = "a\"b"; },
         {"\"ClientId\": \"a\\\"b\","}},
        {"custom status", [](OverlaySettings&, SpotifyAPI& c) { c.displayCustomStatus = true; },
         {"\"CustomOnlineStatus\": true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets both objects on every pass so one case's change cannot leak into the next.
        overlaySettings = OverlaySettings{};
        // A fresh client also brings back its default expiry and client id.
        plugin->spotify = std::make_shared<SpotifyAPI>();
        c.change(overlaySettings, *plugin->spotify);
        plugin->SaveSettings();
        const std::string text = ReadSettings();
        for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line;
        if (c.absent) {
            EXPECT_EQ(text.find(c.absent), std::string::npos) << c.absent;
        }
    }
}

// Each clear value must be missing from the raw bytes, yet must decode back exactly from its
// protected field. The client id alone stays in clear text.
TEST_F(SettingsWriterTest, SecretsNeverReachTheFileInClear) {
    SetCredentials("client-secret-7f3a", "BQaccess-token-9c1d", "AQrefresh-token-5e2b");
    plugin->SaveSettings();
    const std::string bytes = ReadSettings();
    for (const char* secret : {"client-secret-7f3a", "BQaccess-token-9c1d", "AQrefresh-token-5e2b"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    // Parsing throws on malformed output, which fails the test.
    const json doc = json::parse(bytes);
    EXPECT_EQ(doc["Auth"]["ClientId"], "my-client-id");
    EXPECT_EQ(Unprotected(doc, "ClientSecret"), "client-secret-7f3a");
    EXPECT_EQ(Unprotected(doc, "AccessToken"), "BQaccess-token-9c1d");
    EXPECT_EQ(Unprotected(doc, "RefreshToken"), "AQrefresh-token-5e2b");
    EXPECT_EQ(host.Logs(), std::vector<std::string>{kSavedLine});
}

// Each save is run with one of the two objects missing; neither may create anything or log.
TEST_F(SettingsWriterTest, WithoutGameWrapperOrClientNothingHappens) {
    plugin->gameWrapper.reset();
    plugin->SaveSettings();
    plugin->gameWrapper = std::make_shared<GameWrapper>();
    plugin->spotify.reset();
    plugin->SaveSettings();
    // Not even the settings folder is created.
    EXPECT_FALSE(fs::exists(SettingsFile().parent_path()));
    EXPECT_TRUE(host.Logs().empty());
}

// [SECTION] Failures leave the old file

TEST_F(SettingsWriterTest, ReadOnlyFileIsLeftAsItWas) {
    // A pre-existing document lets the test tell "left alone" apart from "rewritten".
    WriteSettings(oldFile);
    fs::permissions(SettingsFile(), kReadOnly);
    ScopedNoFileOverride asUser;
    // Refused for good, unlike a file held for a moment: nothing is waited out.
    CountingClock clock([](int) {});
    // The clock records any retry delays; the no-op callback means none of them actually sleep.
    plugin->SaveSettings();
    EXPECT_TRUE(clock.Waits().empty());
    EXPECT_EQ(ReadSettings(), oldFile);
    const std::vector<std::string> logs = host.Logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string start = "[Melvory/Error]: Failed to open file for saving: " + SettingsFile().string() + ": ";
    // The line must start with the settings path, and the system's reason for the refusal follows
    // it.
    EXPECT_TRUE(LineWithReason(logs[0], start, "Permission denied", 5));
    EXPECT_EQ(SettingsFolderEntries(), kOnlyTheFile);
}

TEST_F(SettingsWriterTest, FolderThatCannotBeWrittenLogsTheOpenFailure) {
    // Skipped where a folder without write permission still accepts new files, since the failure
    // cannot be produced there.
    if (!FolderPermissionsStopNewFiles()) GTEST_SKIP() << "a read-only folder takes new files here";
    fs::create_directories(SettingsFile().parent_path());
    // Read plus owner execute: the folder can be entered and its files inspected, but nothing new
    // can be created in it.
    fs::permissions(SettingsFile().parent_path(), kReadOnly | fs::perms::owner_exec);
    ScopedNoFileOverride asUser;
    plugin->SaveSettings();
    EXPECT_FALSE(fs::exists(SettingsFile()));
    // The settings file, not the temporary that could not be made.
    EXPECT_EQ(host.Logs(), std::vector<std::string>{"[Melvory/Error]: Failed to open file for saving: " +
                                                    SettingsFile().string() + ": Permission denied"});
    // Gives write access back so the folder and its contents can be removed afterwards.
    fs::permissions(SettingsFile().parent_path(), fs::perms::owner_all);
}

TEST_F(SettingsWriterTest, FolderThatCannotBeCreatedEndsTheSave) {
    // A plain file where a folder is expected makes creating the folders below it fail with "Not a
    // directory".
    WriteFileBytes(host.Root() / "blocker", "a file where a folder should be");
    host.SetDataFolder(host.Root() / "blocker" / "data");
    plugin->SaveSettings();
    const std::vector<std::string> errors = LogsWith("[Melvory/Error]: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[Melvory/Error]: Failed to create the settings folder " +
                             (host.Root() / "blocker" / "data" / "Melvory").string() + ": Not a directory");
    EXPECT_FALSE(host.HasLog(kSavedLine));
}

// Skipped where the system keeps the protection key itself, because then there is no key file
// whose mode could be wrong.
TEST_F(SettingsWriterTest, KeyFileOpenToOthersEndsTheSaveWithoutTheSecret) {
    if (!ProtectKeyIsAFile()) GTEST_SKIP() << "the system keeps the key, not a file";
    SetCredentials("client-secret-7f3a", "BQaccess-token-9c1d", "AQrefresh-token-5e2b");
    plugin->SaveSettings();
    const std::string saved = ReadSettings();
    // Mode 0644 lets group and others read the key, which breaks the required 0600.
    fs::permissions(KeyFile(), fs::perms::owner_write | kReadOnly);
    // Discards the first save's log so only the second save's lines are checked.
    host.ClearRecords();
    SetCredentials("client-secret-new", "BQaccess-new", "AQrefresh-new");
    plugin->SaveSettings();
    EXPECT_EQ(ReadSettings(), saved);
    EXPECT_EQ(host.Logs(), std::vector<std::string>{
                               "[Melvory/Error]: Failed to protect the credentials, settings not saved: "
                               "the key file is open to other users (it must be mode 0600)"});
    EXPECT_EQ(SettingsFolderEntries(), kOnlyTheFile);
}

// Skipped where no file size limit can be imposed to make the write fail part-way.
TEST_F(SettingsWriterTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
    if (!FileSizeLimitAvailable()) GTEST_SKIP() << "no way to make the disk look full";
    WriteSettings(oldFile);
    {
        // The document is about 2 KB; the disk "fills" after 100 bytes.
        ScopedFileSizeLimit diskFull(100);
        // The limit is lifted when the block ends, before the results are read.
        plugin->SaveSettings();
    }
    EXPECT_EQ(ReadSettings(), oldFile);
    // The line names the temporary file that could not be written.
    const std::vector<std::string> errors = LogsWith("[Melvory/Error]: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("[Melvory/Error]: Failed to write the settings file " + SettingsFile().string() +
                                      "."))
        << errors[0];
    // The temporary file's name is the settings path with a suffix ending in ".tmp".
    EXPECT_TRUE(errors[0].ends_with(".tmp: File too large")) << errors[0];
    EXPECT_FALSE(host.HasLog(kSavedLine));
    EXPECT_EQ(SettingsFolderEntries(), kOnlyTheFile);
}

// A 0xFF byte cannot occur in valid UTF-8, so the library's serialiser throws. The save must stop
// before touching the file and log that message.
TEST_F(SettingsWriterTest, InvalidUtf8EndsTheSaveWithTheLibraryMessage) {
    WriteSettings(oldFile);
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientId = "bad\xFF";
    }
    plugin->SaveSettings();
    EXPECT_EQ(ReadSettings(), oldFile);
    const std::vector<std::string> errors = LogsWith("[Melvory/Error]: Failed to serialise the settings: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("invalid UTF-8"), std::string::npos) << errors[0];
}

// [SECTION] Concurrency

// Each save waits for its own snapshot or a later one, so saves that meet
// at the writer share one write.
TEST_F(SettingsWriterTest, SavesFromTwoThreadsEndInOneWholeDocument) {
    // Two threads each save 20 times, 40 saves in all. Saves that meet at the writer share one
    // write, so between 20 and 40 writes are expected. Interleaved writes would corrupt the JSON.
    SetCredentials("client-secret-7f3a", "BQaccess-token-9c1d", "AQrefresh-token-5e2b");
    auto saveMany = [this] {
        for (int i = 0; i < 20; ++i) plugin->SaveSettings();
    };
    std::thread drawing(saveMany);
    std::thread tokenReply(saveMany);
    drawing.join();
    tokenReply.join();
    // Parses without exceptions and without comments, so broken output shows up as a discarded
    // value instead of a throw.
    const json doc = json::parse(ReadSettings(), nullptr, false, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["ConfigVersion"], 2);
    EXPECT_EQ(Unprotected(doc, "RefreshToken"), "AQrefresh-token-5e2b");
    const std::size_t writes = LogsWith("[Melvory/Info]: Saved Settings!").size();
    EXPECT_GE(writes, 20u);
    EXPECT_LE(writes, 40u);
    EXPECT_TRUE(LogsWith("[Melvory/Error]: ").empty());
    EXPECT_EQ(SettingsFolderEntries(), kOnlyTheFile);
}

// Reads the width back as a double so the test can compare the exact saved value.
double SavedWidth(const std::string& file) { return json::parse(file)["Overlay"]["OverlayWidth"].get<double>(); }

// Changes the width under settingsMutex, the same lock a snapshot is taken under.
void SetWidth(float width) {
    std::scoped_lock lock(settingsMutex);
    overlaySettings.overlayWidth = width;
}

// A snapshot reaches the writer while the settings are still locked, so
// snapshots arrive in the order they were taken and no older state can be
// written after a newer one. A stop under way holds the hand-over back; the
// settings must stay locked all that time.
TEST_F(SettingsWriterTest, ASnapshotIsHandedOverWhileTheSettingsAreLocked) {
    // The gate stops the writer thread when it logs the saved line, so the first write stays in
    // progress until released.
    LogGate gate(host);
    gate.HoldAt(kSavedLine);
    plugin->QueueSaveSettings();
    ASSERT_TRUE(gate.WaitUntilHeld());
    std::atomic<long> stopping{0}, saving{0};
    std::thread stopper([&] {
        stopping = CurrentThreadId();
        // The stop cannot finish while the write is held, so this thread stays blocked inside
        // Stop.
        plugin->settingsWriter.Stop();
    });
    while (stopping == 0) std::this_thread::yield();
    // If the platform cannot report that a thread is blocked, the test releases everything and
    // skips.
    if (!WaitUntilAsleep(stopping)) {
        gate.Release();
        stopper.join();
        GTEST_SKIP() << "a thread's state cannot be seen here";
    }
    // This width must be the value the final write records.
    SetWidth(301.0f);
    std::thread saver([&] {
        saving = CurrentThreadId();
        plugin->QueueSaveSettings();
    });
    while (saving == 0) std::this_thread::yield();
    // Asleep in the only place it can wait: the hand-over.
    ASSERT_TRUE(WaitUntilAsleep(saving));
    // Probes settingsMutex from the test thread while the saver is blocked. If the lock can be
    // taken, the saver had already released the settings, so the probe is undone and the check
    // fails.
    const bool locked = !settingsMutex.try_lock();
    if (!locked) settingsMutex.unlock();
    EXPECT_TRUE(locked) << "the snapshot is handed over after the settings were released";
    gate.Release();
    stopper.join();
    saver.join();
    WaitForWriter();
    EXPECT_EQ(SavedWidth(ReadSettings()), 301.0);
}

// A snapshot handed over while a write runs is written before a stop returns.
TEST_F(SettingsWriterTest, AStopWritesTheSnapshotHandedOverBeforeIt) {
    // The first write is held so that a second snapshot arrives while a write is running.
    LogGate gate(host);
    gate.HoldAt(kSavedLine);
    plugin->QueueSaveSettings();
    ASSERT_TRUE(gate.WaitUntilHeld());
    SetWidth(301.0f);
    // Queued while the held write is still running; the stop below must still write it.
    plugin->QueueSaveSettings();
    std::atomic<long> stopping{0};
    std::thread stopper([&] {
        stopping = CurrentThreadId();
        plugin->settingsWriter.Stop();
    });
    while (stopping == 0) std::this_thread::yield();
    // Asleep in the join: the stop was asked for before the held write ends.
    const bool seen = WaitUntilAsleep(stopping);
    gate.Release();
    stopper.join();
    if (!seen) GTEST_SKIP() << "a thread's state cannot be seen here";
    EXPECT_EQ(SavedWidth(ReadSettings()), 301.0);
    // Exactly two writes are expected: the held one and the one with width 301.
    EXPECT_EQ(LogsWith(kSavedLine).size(), 2u);
}

// [SECTION] A file held by another program

// A scanner or a backup tool holds the file for a moment: the writer tries
// again, 20 ms apart, and the save goes through once it lets go; held on, the
// tenth try fails the save and leaves the old file. A holder that shares the
// writing lets the check before the move pass and holds up the move; one that
// does not holds up the check.
TEST_F(SettingsWriterTest, ASaveWaitsOutAShortHoldOnTheFile) {
    // Skipped where no file can be held open to block replacing it.
    if (!FileHoldAvailable()) GTEST_SKIP() << "nothing holds a file against replacing here";
    const std::string refusedMove = "Failed to replace the settings file ";
    const std::string refusedCheck = "Failed to open file for saving: ";
    const struct {
        const char* name;
        HoldSharing sharing;
        // At which wait the holder lets go.
        int releasedAtWait;  // 0: held throughout
        std::size_t waits;
        // The log line expected when the hold lasts through every try.
        const std::string& line;  // when held throughout
        unsigned long error;
    } cases[] = {
        {"read and write, let go", HoldSharing::kReadWrite, 3, 3, refusedMove, 5},
        {"read and write, held", HoldSharing::kReadWrite, 0, 9, refusedMove, 5},
        {"read, write and delete, let go", HoldSharing::kReadWriteDelete, 3, 3, refusedMove, 5},
        {"read, write and delete, held", HoldSharing::kReadWriteDelete, 0, 9, refusedMove, 5},
        {"read only, let go", HoldSharing::kRead, 3, 3, refusedCheck, 32},
        {"read only, held", HoldSharing::kRead, 0, 9, refusedCheck, 32},
        {"nothing shared, let go", HoldSharing::kNone, 3, 3, refusedCheck, 32},
        {"nothing shared, held", HoldSharing::kNone, 0, 9, refusedCheck, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(oldFile);
        host.ClearRecords();
        // Returns the delays the save asked for while the file was held in the given sharing mode.
        const auto waits =
            WaitsUnderHold(SettingsFile(), c.sharing, c.releasedAtWait, [this] { plugin->SaveSettings(); });
        // Each delay is 20,000,000 ns, which is 20 ms. Released at wait 3, three delays are taken.
        // Held throughout, ten tries allow nine delays between them.
        EXPECT_EQ(waits, std::vector<std::int64_t>(c.waits, 20'000'000));
        if (c.releasedAtWait) {
            EXPECT_EQ(host.Logs(), std::vector<std::string>{kSavedLine});
            EXPECT_NE(ReadSettings(), oldFile);
        } else {
            const std::vector<std::string> logs = host.Logs();
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_TRUE(LineWithReason(logs[0], "[Melvory/Error]: " + c.line + SettingsFile().string() + ": ", "",
                                       c.error));
            EXPECT_EQ(ReadSettings(), oldFile);
        }
        EXPECT_EQ(SettingsFolderEntries(), kOnlyTheFile);
    }
}

}  // namespace
