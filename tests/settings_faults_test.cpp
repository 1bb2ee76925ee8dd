// LatestSave.json under faults of the data folder: a file that cannot be
// read, a file that does not parse, stale temporary files, permission bits,
// documents nested too deep.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Fonts.h"
#include "ManualClock.h"
#include "ProtectedText.h"
#include "SettingsTestKit.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kParseError = "[Melvory/Error]: Failed to parse latest save file.";
const std::string kUnreadLine = "[Melvory/Error]: Failed to read the settings file ";
const std::string kUnsavedLine = "[Melvory/Error]: Failed to open file for saving: ";
const std::string kSavedLine = "[Melvory/Info]: Saved Settings!";
constexpr const char* kPollUrl = "https://api.spotify.com/v1/me/player/currently-playing";

class SettingsFaultsTest : public SettingsFixture {
protected:
    std::size_t PollRequests() {
        std::size_t n = 0;
        for (const auto& call : host.HttpCalls()) n += call.request.url == kPollUrl;
        return n;
    }
    fs::path Rejected() {
        fs::path kept = SettingsFile();
        kept += ".rejected";
        return kept;
    }
    // The driven clock's time, as file times are set.
    std::chrono::system_clock::time_point SystemNow() {
        using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, ManualClock::kTicksPerSecond>>;
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(Ticks(clock.SystemNowTicks())));
    }
    ManualClock clock;
};

// [SECTION] Reading

TEST_F(SettingsFaultsTest, AFolderInPlaceOfTheFileStopsNoOtherStepOfTheLoad) {
    fs::create_directories(SettingsFile());
    host.InstallFont();
    plugin->onLoad();
    const std::vector<std::string> loadLogs = host.Logs();
    ASSERT_EQ(loadLogs.size(), 1u);
    EXPECT_TRUE(LineWithReason(loadLogs[0], kUnreadLine + SettingsFile().string() + ": ", "not a regular file", 5));
    EXPECT_EQ(host.DrawableCount(), 1u);
    EXPECT_EQ(host.HookCount("Function OnlineSubsystemEOS.OnlinePlayerInterfaceEOS.SetRichPresence", false), 1u);
    EXPECT_NE(fontLarge, nullptr);
    EXPECT_NE(plugin->currentOverlay, nullptr);

    // Authorised later, the plugin polls as usual.
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->authenticated = true;
        plugin->spotify->accessToken = "access";
        plugin->spotify->tokenExpiry = clock.SystemNowTicks() + 3600 * ManualClock::kTicksPerSecond;
    }
    host.RunDrawables();
    clock.AdvanceSeconds(1);
    host.RunDrawables();
    EXPECT_EQ(PollRequests(), 1u);

    // The save reports the folder it cannot replace, and leaves it.
    host.ClearRecords();
    plugin->onUnload();
    const std::vector<std::string> errors = LogsWith("[Melvory/Error]: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(LineWithReason(errors[0], kUnsavedLine + SettingsFile().string() + ": ", "Is a directory", 5));
    EXPECT_TRUE(fs::is_directory(SettingsFile()));
}

TEST_F(SettingsFaultsTest, DocumentsNestedPastTheBoundAreRefusedUnbuilt) {
    struct {
        const char* name;
        int depth;
        bool parses;
    } cases[] = {{"at the bound", 256, true}, {"one past it", 257, false}, {"far past it", 200'000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.ClearRecords();
        overlaySettings = OverlaySettings{};
        overlaySettings.overlayWidth = 1000.0f;  // only a load that parsed clamps it
        // The outer object is one level; the rest are arrays.
        WriteSettings("{\"Deep\": " + std::string(c.depth - 1, '[') + std::string(c.depth - 1, ']') + "}");
        plugin->LoadSettings();
        EXPECT_EQ(overlaySettings.overlayWidth, c.parses ? 600.0f : 1000.0f);
        EXPECT_EQ(host.HasLog(kParseError), !c.parses);
    }
}

// A scanner, a sync or a backup tool that holds the file as the game starts:
// the load tries again, 20 ms apart, before the file counts as unreadable.
// Only a holder that does not share the reading holds the load up. Held on,
// the file is kept aside at the first save, as one that does not parse.
TEST_F(SettingsFaultsTest, ALoadWaitsOutAShortHoldOnTheFile) {
    if (!FileHoldAvailable()) GTEST_SKIP() << "nothing holds a file against reading here";
    const std::string good = "{\"ConfigVersion\": 2, \"Overlay\": {\"OverlayWidth\": 333.0}}";
    const struct {
        const char* name;
        HoldSharing sharing;
        int releasedAtWait;  // 0: held throughout
        std::size_t waits;
    } cases[] = {
        {"read and write", HoldSharing::kReadWrite, 3, 0},
        {"read, write and delete", HoldSharing::kReadWriteDelete, 3, 0},
        {"read only", HoldSharing::kRead, 3, 0},
        {"nothing shared", HoldSharing::kNone, 3, 3},
        {"nothing shared, held throughout", HoldSharing::kNone, 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SettingsFile().parent_path());
        WriteSettings(good);
        host.ClearRecords();
        overlaySettings = OverlaySettings{};
        const auto waits =
            WaitsUnderHold(SettingsFile(), c.sharing, c.releasedAtWait, [this] { plugin->LoadSettings(); });
        EXPECT_EQ(waits, std::vector<std::int64_t>(c.waits, 20'000'000));
        if (c.releasedAtWait) {
            EXPECT_EQ(overlaySettings.overlayWidth, 333.0f);
            EXPECT_TRUE(host.Logs().empty());
            continue;
        }
        EXPECT_EQ(overlaySettings.overlayWidth, OverlaySettings{}.overlayWidth);
        const std::vector<std::string> logs = host.Logs();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_TRUE(LineWithReason(logs[0], kUnreadLine + SettingsFile().string() + ": ", "", 32));
        plugin->SaveSettings();
        EXPECT_EQ(ReadFileBytes(Rejected()), good);
    }
}

// What interrupted saves left goes at the next load; a temporary file written
// within the last minute may be another process's save under way, and
// nothing but the exact names of our own temporary files is touched.
TEST_F(SettingsFaultsTest, TheLoadClearsTemporaryFilesOfInterruptedSaves) {
    const fs::path folder = SettingsFile().parent_path();
    const auto now = SystemNow();
    const struct {
        const char* name;
        int ageSeconds;
        bool removed;
    } files[] = {
        {"LatestSave.json.0123456789abcdef.tmp", 61, true},
        {"LatestSave.json.ffffffffffffffff.tmp", 3600 * 24 * 400, true},
        {"LatestSave.json.00000000000000aa.tmp", 59, false},
        {"LatestSave.json.0000000000ABCDEF.tmp", 61, false},
        {"LatestSave.json.0123456789abcde.tmp", 61, false},
        {"LatestSave.json.0123456789abcdef0.tmp", 61, false},
        {"LatestSave.json.0123456789abcdeg.tmp", 61, false},
        {"LatestSave.json.0123456789abcdef.tmp.tmp", 61, false},
        {"LatestSave.json.tmp", 61, false},
        {"Other.json.0123456789abcdef.tmp", 61, false},
        // Copies of rejected files cut short, under each name a copy takes.
        {"LatestSave.json.rejected.0123456789abcdef.tmp", 61, true},
        {"LatestSave.json.rejected.20261216-223000.0123456789abcdef.tmp", 61, true},
        {"LatestSave.json.rejected.20261216-223000-2.0123456789abcdef.tmp", 61, true},
        {"LatestSave.json.rejected.20261216-223000-15.0123456789abcdef.tmp", 61, true},
        {"LatestSave.json.rejected.00000000000000bb.tmp", 59, false},
        {"LatestSave.json.rejected.20261216-223000-2.00000000000000cc.tmp", 59, false},
        // The copies themselves.
        {"LatestSave.json.rejected", 61, false},
        {"LatestSave.json.rejected.20261216-223000-2", 61, false},
        // Stamps of another form.
        {"LatestSave.json.rejected.2026121-223000.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.20261216223000.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.2026121x-223000.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.20261216-223000-1.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.20261216-223000-02.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.20261216-223000-16.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.20261216-223000-.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejected.old.0123456789abcdef.tmp", 61, false},
        {"LatestSave.json.rejectedx.0123456789abcdef.tmp", 61, false},
        {"Other.json.rejected.0123456789abcdef.tmp", 61, false},
    };
    for (const auto& f : files) {
        WriteFileBytes(folder / f.name, "{}");
        fs::last_write_time(folder / f.name,
                            std::chrono::file_clock::from_sys(now - std::chrono::seconds(f.ageSeconds)));
    }
    // Not regular files of ours: a folder, and a link to a file elsewhere.
    const fs::path old = folder / "LatestSave.json.1111111111111111.tmp";
    fs::create_directories(folder / "LatestSave.json.2222222222222222.tmp");
    std::error_code aged;  // a folder's time cannot be set everywhere
    fs::last_write_time(folder / "LatestSave.json.2222222222222222.tmp",
                        std::chrono::file_clock::from_sys(now - std::chrono::hours(1)), aged);
    WriteFileBytes(host.Root() / "elsewhere", "not ours");
    fs::last_write_time(host.Root() / "elsewhere", std::chrono::file_clock::from_sys(now - std::chrono::hours(1)));
    std::error_code linked;
    fs::create_symlink(host.Root() / "elsewhere", old, linked);

    // Also without a settings file: the first save may be the one cut short.
    plugin->LoadSettings();
    EXPECT_TRUE(host.Logs().empty());
    for (const auto& f : files) EXPECT_EQ(fs::exists(folder / f.name), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_directory(folder / "LatestSave.json.2222222222222222.tmp"));
    EXPECT_EQ(ReadFileBytes(host.Root() / "elsewhere"), "not ours");
    if (!linked) {
        EXPECT_TRUE(fs::is_symlink(old));
    }
}

// [SECTION] A rejected file is kept

TEST_F(SettingsFaultsTest, TheFirstSaveKeepsARejectedFileBesideTheNewOne) {
    // One bad byte in an otherwise good file, with credentials in it.
    const std::string bad = "{\"ConfigVersion\": 2, \"Auth\": {\"ClientId\": \"my-id\"\x01}}";
    WriteSettings(bad);
    // Private, unlike a new file under the usual umask (0644): the new file
    // and the copy both stay so.
    fs::permissions(SettingsFile(), fs::perms::owner_read | fs::perms::owner_write);
    const fs::perms before = fs::status(SettingsFile()).permissions();
    plugin->LoadSettings();
    ASSERT_TRUE(host.HasLog(kParseError));

    host.ClearRecords();
    plugin->SaveSettings();
    EXPECT_EQ(ReadFileBytes(Rejected()), bad);
    EXPECT_EQ(fs::status(Rejected()).permissions(), before);
    EXPECT_EQ(fs::status(SettingsFile()).permissions(), before);
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                               "[Melvory/Warning]: The settings file could not be read; it was kept as " +
                                   Rejected().string(),
                               kSavedLine}));
    EXPECT_FALSE(json::parse(ReadSettings(), nullptr, false).is_discarded());

    // Kept once: later saves replace only the settings file.
    host.ClearRecords();
    plugin->SaveSettings();
    EXPECT_EQ(ReadFileBytes(Rejected()), bad);
    EXPECT_EQ(host.Logs(), std::vector<std::string>{kSavedLine});
    EXPECT_EQ(SettingsFolderEntries(), (std::vector<std::string>{"LatestSave.json", "LatestSave.json.rejected"}));
}

// A file its owner may not read (a restore or a sync that got the bits
// wrong) counts as one that does not parse: the first save moves it aside
// whole, bits and all, and the next load reads the new file. The load and
// the save run as a user would: root reads and replaces any file.
TEST_F(SettingsFaultsTest, AnUnreadableFileIsKeptAsideAtTheFirstSave) {
    if (!FilePermissionsStopReading()) GTEST_SKIP() << "permission bits do not stop reading here";
    // A file that parses: a load that could read it would take the width.
    const std::string old = "{\"ConfigVersion\": 2, \"Auth\": {\"RefreshToken\": \"AQ-in-clear\"}, "
                            "\"Overlay\": {\"OverlayWidth\": 333.0}}";
    const struct {
        const char* name;
        fs::perms mode;
    } cases[] = {
        {"no access", fs::perms::none},
        // A save that did not keep it aside would replace it unseen.
        {"write only", fs::perms::owner_write},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SettingsFile().parent_path());
        WriteSettings(old);
        fs::permissions(SettingsFile(), c.mode);
        overlaySettings = OverlaySettings{};
        host.ClearRecords();
        {
            // Taken from this thread, and from the writer thread it starts.
            ScopedNoFileOverride asUser;
            ASSERT_FALSE(std::ifstream(SettingsFile()).is_open()) << "this thread still reads any file";
            plugin->LoadSettings();
            EXPECT_EQ(overlaySettings.overlayWidth, OverlaySettings{}.overlayWidth);
            const std::vector<std::string> loadLogs = host.Logs();
            ASSERT_EQ(loadLogs.size(), 1u);
            EXPECT_TRUE(
                LineWithReason(loadLogs[0], kUnreadLine + SettingsFile().string() + ": ", "Permission denied", 5));

            host.ClearRecords();
            overlaySettings.overlayWidth = 444.0f;
            plugin->SaveSettings();
            EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                                       "[Melvory/Warning]: The settings file could not be read; it was kept as " +
                                           Rejected().string(),
                                       kSavedLine}));

            host.ClearRecords();
            overlaySettings = OverlaySettings{};
            plugin->LoadSettings();
            EXPECT_TRUE(host.Logs().empty());
            EXPECT_EQ(overlaySettings.overlayWidth, 444.0f);
            plugin->settingsWriter.Stop();
        }
        EXPECT_EQ(SettingsFolderEntries(), (std::vector<std::string>{"LatestSave.json", "LatestSave.json.rejected"}));
        if (!fs::exists(Rejected())) continue;
        EXPECT_EQ(fs::symlink_status(Rejected()).permissions(), c.mode);
        fs::permissions(Rejected(), fs::perms::owner_read, fs::perm_options::add);
        EXPECT_EQ(ReadFileBytes(Rejected()), old);
    }
}

// A copy from an earlier run is never replaced, whatever it is and whether or
// not this save could write over it: the new copy takes a name with the time.
TEST_F(SettingsFaultsTest, AnEarlierCopyNeverBlocksTheSaveAndIsNeverLost) {
    const fs::path stamped = Rejected().string() + ".20261216-000000";
    const fs::path stampedAgain = Rejected().string() + ".20261216-000000-2";
    enum Occupant { kFile, kReadOnlyFile, kFolder, kDanglingLink };
    const struct {
        const char* name;
        Occupant occupant;
        std::vector<fs::path> taken;
        fs::path expected;
    } cases[] = {
        {"a file", kFile, {Rejected()}, stamped},
        {"a read-only copy", kReadOnlyFile, {Rejected()}, stamped},
        {"a folder", kFolder, {Rejected()}, stamped},
        {"a link to nothing", kDanglingLink, {Rejected()}, stamped},
        {"two earlier copies in the same second", kReadOnlyFile, {Rejected(), stamped}, stampedAgain},
    };
    const std::string bad = "{\"Auth\": {\"RefreshToken\": \"AQ-in-clear\"},}";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SettingsFile().parent_path());
        WriteSettings(bad);
        bool made = true;
        for (const fs::path& taken : c.taken) {
            switch (c.occupant) {
                case kFile:
                case kReadOnlyFile:
                    WriteFileBytes(taken, "an earlier copy");
                    if (c.occupant == kReadOnlyFile) fs::permissions(taken, fs::perms::owner_read);
                    break;
                case kFolder:
                    fs::create_directories(taken / "inside");
                    break;
                case kDanglingLink: {
                    std::error_code ec;
                    fs::create_symlink(host.Root() / "nowhere", taken, ec);
                    made = !ec;
                    break;
                }
            }
        }
        if (!made) continue;  // no links here
        // The writer thread starts with the save, as a user too.
        ScopedNoFileOverride asUser;
        plugin->LoadSettings();
        host.ClearRecords();
        plugin->SaveSettings();
        EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                                   "[Melvory/Warning]: The settings file could not be read; it was kept as " +
                                       c.expected.string(),
                                   kSavedLine}));
        EXPECT_EQ(ReadFileBytes(c.expected), bad);
        EXPECT_FALSE(json::parse(ReadSettings(), nullptr, false).is_discarded());
        for (const fs::path& taken : c.taken) {
            if (c.occupant == kFolder) {
                EXPECT_TRUE(fs::exists(taken / "inside"));
            } else if (c.occupant == kDanglingLink) {
                EXPECT_TRUE(fs::is_symlink(taken));
            } else {
                EXPECT_EQ(ReadFileBytes(taken), "an earlier copy");
            }
        }
        plugin->settingsWriter.Stop();
        // Read-only files cannot be removed everywhere.
        if (c.occupant == kReadOnlyFile)
            for (const fs::path& taken : c.taken) fs::permissions(taken, fs::perms::owner_all);
    }
}

// The disk fills while the copy is written: no copy, so the file the load
// rejected (with a token in it) must not be replaced either. The next save
// tries again.
TEST_F(SettingsFaultsTest, ASaveThatCannotKeepTheRejectedFileLeavesItAndTriesAgain) {
    if (!FileSizeLimitAvailable()) GTEST_SKIP() << "no way to make the disk look full";
    // Bigger than the limit, while the new document (about 2 KB) fits under it.
    const std::string bad = "{\"Auth\": {\"RefreshToken\": \"AQ-in-clear\", \"Note\": \"" +
                            std::string(40'000, 'x') + "\"}";
    WriteSettings(bad);
    plugin->LoadSettings();
    host.ClearRecords();
    {
        ScopedFileSizeLimit diskFull(16'000);
        plugin->SaveSettings();
    }
    EXPECT_EQ(ReadSettings(), bad);
    const std::vector<std::string> logs = host.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "[Melvory/Error]: Failed to keep the settings file that could not be read as " +
                           Rejected().string() + ": File too large");
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"LatestSave.json"});

    host.ClearRecords();
    plugin->SaveSettings();
    EXPECT_EQ(ReadFileBytes(Rejected()), bad);
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{
                               "[Melvory/Warning]: The settings file could not be read; it was kept as " +
                                   Rejected().string(),
                               kSavedLine}));
}

TEST_F(SettingsFaultsTest, AFileThatParsesIsNeverKeptAside) {
    WriteSettings("{\"ConfigVersion\": 2}");
    plugin->LoadSettings();
    plugin->SaveSettings();
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"LatestSave.json"});
    EXPECT_EQ(host.Logs(), std::vector<std::string>{kSavedLine});
}

// [SECTION] Replacing the file

TEST_F(SettingsFaultsTest, StaleTemporaryFilesDoNotBlockTheSave) {
    // What an older build or a crash can leave: a folder, a read-only file.
    // What an older build can leave after a crash: a folder at its fixed name.
    fs::create_directories(SettingsFile().parent_path() / "LatestSave.json.tmp" / "inside");
    plugin->SaveSettings();
    plugin->SaveSettings();
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{kSavedLine, kSavedLine}));
    EXPECT_EQ(SettingsFolderEntries(), (std::vector<std::string>{"LatestSave.json", "LatestSave.json.tmp"}));
}

TEST_F(SettingsFaultsTest, TheReplacedFileKeepsItsPermissionBits) {
    const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                               fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                               fs::perms::owner_all | fs::perms::group_all | fs::perms::others_read};
    for (fs::perms mode : modes) {
        SCOPED_TRACE(static_cast<int>(mode));
        WriteSettings("{}");
        fs::permissions(SettingsFile(), mode);
        const fs::perms before = fs::status(SettingsFile()).permissions();
        plugin->SaveSettings();
        EXPECT_EQ(fs::status(SettingsFile()).permissions(), before);
        EXPECT_NE(ReadSettings(), "{}");
    }
}

// A settings file kept as a link into another folder (synced, backed up):
// the file it leads to is replaced, in its own folder, and the link stays.
TEST_F(SettingsFaultsTest, ALinkedSettingsFileStaysALink) {
    const fs::path synced = host.DataFolder() / "synced";
    fs::create_directories(synced);
    fs::create_directories(SettingsFile().parent_path());
    WriteFileBytes(synced / "real-settings.json", "{\"ConfigVersion\": 2}");
    fs::permissions(synced / "real-settings.json", fs::perms::owner_read | fs::perms::owner_write);
    const fs::perms mode = fs::status(synced / "real-settings.json").permissions();
    std::error_code ec;
    fs::create_symlink(fs::path("..") / "synced" / "real-settings.json", SettingsFile(), ec);
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();

    overlaySettings.overlayWidth = 300.5f;
    plugin->SaveSettings();
    plugin->SaveSettings();
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{kSavedLine, kSavedLine}));
    EXPECT_TRUE(fs::is_symlink(SettingsFile()));
    EXPECT_EQ(json::parse(ReadFileBytes(synced / "real-settings.json"))["Overlay"]["OverlayWidth"], 300.5);
    EXPECT_EQ(fs::status(synced / "real-settings.json").permissions(), mode);
    EXPECT_EQ(FolderEntries(synced), std::vector<std::string>{"real-settings.json"});
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"LatestSave.json"});
}

// What saves cut short left, through a link that leads to a file of another
// name: a save's temporary lies beside the file the link leads to and bears
// that file's name, while copies of rejected files lie beside the link and
// bear its name. The load clears each by its own name in its own folder.
TEST_F(SettingsFaultsTest, TheLoadThroughALinkClearsTemporariesByTheNamesTheyBear) {
    const fs::path link = SettingsFile().parent_path();
    const fs::path real = host.DataFolder() / "synced";
    fs::create_directories(link);
    WriteFileBytes(real / "real-settings.json", "{\"ConfigVersion\": 2}");
    std::error_code ec;
    fs::create_symlink(fs::path("..") / "synced" / "real-settings.json", SettingsFile(), ec);
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();
    const auto now = SystemNow();
    const struct {
        const char* name;
        fs::path folder;
        const char* file;
        int ageSeconds;
        bool removed;
    } files[] = {
        {"a save's, beside the file", real, "real-settings.json.0123456789abcdef.tmp", 61, true},
        {"a save's under way, beside the file", real, "real-settings.json.00000000000000aa.tmp", 59, false},
        {"the link's name, beside the file", real, "LatestSave.json.0123456789abcdef.tmp", 61, false},
        {"a copy's of the link's name, beside the file", real, "LatestSave.json.rejected.0123456789abcdef.tmp", 61,
         false},
        {"a copy's of the file's name, beside the file", real, "real-settings.json.rejected.0123456789abcdef.tmp",
         61, false},
        {"a save's from before the link, beside it", link, "LatestSave.json.0123456789abcdef.tmp", 61, true},
        {"a copy's, beside the link", link, "LatestSave.json.rejected.0123456789abcdef.tmp", 61, true},
        {"the file's name, beside the link", link, "real-settings.json.0123456789abcdef.tmp", 61, false},
    };
    for (const auto& f : files) {
        WriteFileBytes(f.folder / f.file, "{}");
        fs::last_write_time(f.folder / f.file,
                            std::chrono::file_clock::from_sys(now - std::chrono::seconds(f.ageSeconds)));
    }

    plugin->LoadSettings();
    EXPECT_TRUE(host.Logs().empty());
    for (const auto& f : files) EXPECT_EQ(fs::exists(f.folder / f.file), !f.removed) << f.name;
    EXPECT_TRUE(fs::is_symlink(SettingsFile()));
    EXPECT_EQ(ReadFileBytes(real / "real-settings.json"), "{\"ConfigVersion\": 2}");
}

TEST_F(SettingsFaultsTest, ALinkToNoFileEndsTheSaveAndLeavesEverything) {
    const fs::path folder = host.Root() / "a-folder";
    fs::create_directories(folder / "inside");
    const struct {
        const char* name;
        fs::path leadsTo;
        std::string detail;
    } cases[] = {
        {"leads nowhere", host.Root() / "gone" / "LatestSave.json",
         "the link leads to nothing usable: No such file or directory"},
        {"leads to a folder", folder, "the link leads to " + folder.string() + ", which is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SettingsFile().parent_path());
        fs::create_directories(SettingsFile().parent_path());
        std::error_code ec;
        fs::create_symlink(c.leadsTo, SettingsFile(), ec);
        if (ec) GTEST_SKIP() << "no links here: " << ec.message();
        host.ClearRecords();
        plugin->SaveSettings();
        EXPECT_EQ(host.Logs(), std::vector<std::string>{"[Melvory/Error]: Failed to save the settings through the "
                                                        "link " +
                                                        SettingsFile().string() + ": " + c.detail});
        EXPECT_TRUE(fs::is_symlink(SettingsFile()));
        EXPECT_EQ(fs::read_symlink(SettingsFile()), c.leadsTo);
        EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"LatestSave.json"});
    }
    EXPECT_EQ(FolderEntries(folder), std::vector<std::string>{"inside"});
    EXPECT_FALSE(fs::exists(host.Root() / "gone"));
}

// A folder that can be written but not listed: the rename goes through, only
// its flush fails, and the lines say the file was replaced.
TEST_F(SettingsFaultsTest, AFolderFlushThatFailsStillReportsTheFileReplaced) {
    if (!FolderPermissionsStopNewFiles()) GTEST_SKIP() << "folders are flushed with the move here";
    WriteSettings("{}");
    const fs::path folder = SettingsFile().parent_path();
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    {
        ScopedNoFileOverride asUser;
        plugin->SaveSettings();
        plugin->settingsWriter.Stop();
    }
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(host.Logs(), (std::vector<std::string>{kSavedLine,
                                                     "[Melvory/Warning]: The settings file was replaced, but its "
                                                     "folder " +
                                                         folder.string() +
                                                         " could not be flushed to the disk: Permission denied"}));
    EXPECT_NE(ReadSettings(), "{}");
    EXPECT_EQ(SettingsFolderEntries(), std::vector<std::string>{"LatestSave.json"});
}

}  // namespace
