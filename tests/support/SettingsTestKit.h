#pragma once
// Shared pieces of the settings-file tests: a plugin object on a TestHost with
// its own key file, file helpers, and a flat view of OverlaySettings.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Melvory.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "TestPlatform.h"
#include "pluginsdk/HostServices.h"
#include "spotify/SpotifyAPI.h"

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Every member by name as a double, so two settings compare in one check and
// a mismatch names the member. `writtenOnly` leaves out the members the file
// never holds (the border and the old single opacity).
std::vector<std::pair<std::string, double>> Flatten(const OverlaySettings& s, bool writtenOnly = false);

// The names in a folder, sorted (empty when there is no folder).
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

// Stands between the plugin and the test host while it lives: notes the
// thread of every log line and can hold the thread that logs a given line
// until Release, so a test can keep the settings writer busy.
class LogGate final : public pluginsdk::HostServices {
public:
    explicit LogGate(TestHost& host);
    ~LogGate() override;

    // The next log line equal to `line` waits in Log until Release.
    void HoldAt(const std::string& line);
    // Blocks until a thread is held.
    void WaitUntilHeld();
    void Release();
    // Threads that logged `line`.
    std::vector<std::thread::id> ThreadsOf(const std::string& line);

    void Log(const std::string& text) override;
    void ExecuteCommand(const std::string& command, bool log) override { host_.ExecuteCommand(command, log); }
    void HookEvent(const std::string& eventName, pluginsdk::HookCallback callback, bool post) override {
        host_.HookEvent(eventName, std::move(callback), post);
    }
    void RegisterDrawable(std::function<void(CanvasWrapper)> callback) override {
        host_.RegisterDrawable(std::move(callback));
    }
    void Execute(std::function<void(GameWrapper*)> task) override { host_.Execute(std::move(task)); }
    std::filesystem::path GetDataFolder() override { return host_.GetDataFolder(); }
    bool IsInGame() override { return host_.IsInGame(); }
    bool IsInOnlineGame() override { return host_.IsInOnlineGame(); }
    bool IsInFreeplay() override { return host_.IsInFreeplay(); }
    std::pair<int, ImFont*> LoadFont(const std::string& name, const std::string& file, int size, ImFontConfig* config,
                                     const ImWchar* ranges) override {
        return host_.LoadFont(name, file, size, config, ranges);
    }
    ImFont* GetFont(const std::string& name) override { return host_.GetFont(name); }
    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override {
        host_.SendRequest(std::move(request), std::move(callback));
    }
    void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) override {
        host_.SendDownload(std::move(request), std::move(path), std::move(callback));
    }
    std::unique_ptr<pluginsdk::HostImage> CreateImage(const std::filesystem::path& path, bool canvasLoad,
                                                      bool imguiLoad) override {
        return host_.CreateImage(path, canvasLoad, imguiLoad);
    }
    void OpenUrl(const std::string& url) override { host_.OpenUrl(url); }

private:
    TestHost& host_;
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

    TestHost host;
    std::shared_ptr<Melvory> plugin;
};
