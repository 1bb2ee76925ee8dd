#pragma once
// Shared pieces of the settings-file tests: a plugin object on a TestHost with
// its own key file, file helpers, and a flat view of OverlaySettings.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HostInFront.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "TestPlatform.h"
#include "spotify/SpotifyAPI.h"

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Every member by name as a double, so two settings compare in one check and
// a mismatch names the member. `writtenOnly` leaves out the members the file
// never holds (the border and the old single opacity).
std::vector<std::pair<std::string, double>> Flatten(const OverlaySettings& s, bool writtenOnly = false);

// Whether `line` is `start` followed by the system's reason for a failure
// (IsSystemReason; `posix` does not matter in a test that runs on Windows only).
::testing::AssertionResult LineWithReason(const std::string& line, const std::string& start, std::string_view posix,
                                          unsigned long windowsError);

// Runs `action` while `file` is held with `sharing` (ScopedFileHold), on a
// CountingClock that lets the file go at wait `releasedAtWait`, or after the
// action when it is 0. Returns the lengths of the waits.
std::vector<std::int64_t> WaitsUnderHold(const std::filesystem::path& file, HoldSharing sharing, int releasedAtWait,
                                         const std::function<void()>& action);

// The names in a folder, sorted (empty when there is no folder).
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// Stands between the plugin and the test host while it lives: notes the
// thread of every log line and can hold the thread that logs a given line
// until Release, so a test can keep the settings writer busy.
class LogGate final : public HostInFront {
public:
    explicit LogGate(TestHost& host) : HostInFront(host) {}
    ~LogGate() override;

    // The next log line equal to `line` waits in Log until Release (at most
    // kHoldBound, so a test that fails before its Release ends with its own
    // message, short of CTest's limit for a case; a test may keep a thread
    // held through much work under a sanitizer).
    void HoldAt(const std::string& line);
    // Blocks until a thread is held; false after kReachBound without one, and
    // the test must not go on as if it were.
    [[nodiscard]] bool WaitUntilHeld();
    void Release();
    // Threads that logged `line`.
    std::vector<std::thread::id> ThreadsOf(const std::string& line);

    void Log(const std::string& text) override;

    // Together well under CTest's 120 s, and far above what a held test
    // needs under TSan or Wine on two cores (a few seconds).
    static constexpr std::chrono::seconds kHoldBound{45};
    static constexpr std::chrono::seconds kReachBound{30};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string holdAt_;
    bool held_ = false;
    bool released_ = false;
    std::vector<std::pair<std::string, std::thread::id>> lines_;
};

// A plugin object as the host makes it, with a client and the console set,
// settings at their defaults and a key file inside the test's folder.
class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture();
    ~SettingsFixture() override;

    std::filesystem::path SettingsFile() { return host.DataFolder() / "Melvory" / "LatestSave.json"; }
    std::filesystem::path KeyFile() { return host.Root() / "keys" / "protect.key"; }
    void WriteSettings(const std::string& text);
    std::string ReadSettings() { return ReadFileBytes(SettingsFile()); }
    // What the settings folder holds: no temporary file may outlive a save.
    std::vector<std::string> SettingsFolderEntries() { return FolderEntries(SettingsFile().parent_path()); }
    // Returns once every snapshot handed to the writer thread is handled.
    void WaitForWriter() { plugin->settingsWriter.WaitUntilIdle(); }
    // Log lines that start with the prefix ("[Melvory/Error]: ", ...).
    std::vector<std::string> LogsWith(const std::string& prefix);
    // A newly loaded plugin without a settings file, then signed in: its
    // credentials, tokens and authorised flag set, the token expiring
    // `expiresInSeconds` from now.
    void LoadSignedIn(std::int64_t expiresInSeconds);
    // One host frame with the plugin's settings tab in a window of 700 x 1900
    // at the display's corner.
    ImDrawData* DrawSettingsTab();

    TestHost host;
    std::shared_ptr<Melvory> plugin;
};
