/*
 * Helpers behind the settings tests: file reads and writes that throw on failure, log-line checks,
 * timing under a file hold, a flat name/value view of the overlay settings, and LogGate, which
 * records and can pause log lines. SettingsFixture builds a plugin on the TestHost with a key file
 * in the test's folder. It resets the overlay settings, the console pointer and the key file at
 * both ends, so each case starts from defaults. LogGate's HoldAt, WaitUntilHeld and Release share
 * one mutex and condition variable with Log, which runs on whichever thread logs.
 */
#include "SettingsTestKit.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <imgui.h>

#include "Clock.h"
#include "CountingClock.h"
#include "Logging.h"
#include "platform/Protect.h"

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws instead of returning empty text, so a missing file is not mistaken for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Creates missing parent folders first, so a test can write a settings file before the plugin
    // has made its folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, so a failed open and a failed write both throw.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

::testing::AssertionResult LineWithReason(const std::string& line, const std::string& start, std::string_view posix,
                                          unsigned long windowsError) {
    // The reason is whatever follows `start`; on a mismatch the failure message quotes the whole
    // line.
    if (line.starts_with(start) && IsSystemReason(std::string_view(line).substr(start.size()), posix, windowsError))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the line is \"" << line << "\"";
}

std::vector<std::int64_t> WaitsUnderHold(const std::filesystem::path& file, HoldSharing sharing, int releasedAtWait,
                                         const std::function<void()>& action) {
    // The hold is taken before the clock exists, so every wait the action makes happens while the
    // file is held, until the clock reports wait number `releasedAtWait`.
    ScopedFileHold holder(file, sharing);
    CountingClock clock([&](int wait) {
        if (wait == releasedAtWait) holder.Release();
    });
    action();
    // Releasing again after the action covers a numbered wait that never came; Release on an
    // already closed hold does nothing.
    holder.Release();
    return clock.Waits();
}

std::vector<std::pair<std::string, double>> Flatten(const OverlaySettings& s, bool writtenOnly) {
    std::vector<std::pair<std::string, double>> v;
    // Booleans and the enum become their numbers, and each colour becomes three entries ending in
    // .R, .G and .B, so a mismatch names the channel.
    auto add = [&v](const char* name, double value) { v.emplace_back(name, value); };
    auto colour = [&v](const char* name, const float (&rgb)[3]) {
        v.emplace_back(std::string(name) + ".R", rgb[0]);
        v.emplace_back(std::string(name) + ".G", rgb[1]);
        v.emplace_back(std::string(name) + ".B", rgb[2]);
    };
    add("showOverlay", s.showOverlay);
    add("hideWhenNotPlaying", s.hideWhenNotPlaying);
    add("displayMode", static_cast<double>(s.displayMode));
    add("globalScale", s.globalScale);
    add("overlayWidth", s.overlayWidth);
    add("overlayHeight", s.overlayHeight);
    add("padding", s.padding);
    add("backgroundRounding", s.backgroundRounding);
    colour("backgroundColor", s.backgroundColor);
    add("backgroundAlpha", s.backgroundAlpha);
    add("compactShowAlbumCover", s.compactShowAlbumCover);
    add("albumCoverPadding", s.albumCoverPadding);
    add("albumCoverScale", s.albumCoverScale);
    add("albumCoverRounding", s.albumCoverRounding);
    add("albumCoverAlpha", s.albumCoverAlpha);
    colour("titleColor", s.titleColor);
    add("titleAlpha", s.titleAlpha);
    colour("authorColor", s.authorColor);
    add("authorAlpha", s.authorAlpha);
    add("titleXOffset", s.titleXOffset);
    add("titleYOffset", s.titleYOffset);
    add("authorXOffset", s.authorXOffset);
    add("authorYOffset", s.authorYOffset);
    add("scrollSpeed", s.scrollSpeed);
    add("waitTime", s.waitTime);
    add("showTimeText", s.showTimeText);
    colour("timeTextColor", s.timeTextColor);
    add("timeTextAlpha", s.timeTextAlpha);
    add("timeTextOffsetY", s.timeTextOffsetY);
    add("showElapsedTime", s.showElapsedTime);
    add("showTotalDuration", s.showTotalDuration);
    add("onlyShowTimeLeft", s.onlyShowTimeLeft);
    colour("progressColor", s.progressColor);
    add("progressAlpha", s.progressAlpha);
    colour("progressBackgroundColor", s.progressBackgroundColor);
    add("progressBackgroundAlpha", s.progressBackgroundAlpha);
    add("progressHeight", s.progressHeight);
    add("progressRounding", s.progressRounding);
    add("progressSmoothness", s.progressSmoothness);
    // The entry order is fixed, so two flattened settings compare element by element; the members
    // after this return are the ones the file does not hold.
    if (writtenOnly) return v;
    add("overlayOpacity", s.overlayOpacity);
    add("borderEnabled", s.borderEnabled);
    add("borderThickness", s.borderThickness);
    colour("borderColor", s.borderColor);
    add("borderAlpha", s.borderAlpha);
    return v;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // The error_code form of the iterator yields no entries for a missing folder instead of
    // throwing.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Sorted because directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

// The base then puts the test host back.
LogGate::~LogGate() { Release(); }

void LogGate::HoldAt(const std::string& line) {
    // Both flags are cleared, so a gate can hold a second line after an earlier one was released.
    std::scoped_lock lock(mutex_);
    holdAt_ = line;
    held_ = false;
    released_ = false;
}

bool LogGate::WaitUntilHeld() {
    std::unique_lock lock(mutex_);
    // Returns the predicate's value, which is false when kReachBound passes with nothing held.
    return changed_.wait_for(lock, kReachBound, [this] { return held_; });
}

void LogGate::Release() {
    std::scoped_lock lock(mutex_);
    // released_ stays true, so a matching line logged after this call does not wait at all.
    released_ = true;
    changed_.notify_all();
}

std::vector<std::thread::id> LogGate::ThreadsOf(const std::string& line) {
    std::scoped_lock lock(mutex_);
    std::vector<std::thread::id> threads;
    for (const auto& [text, thread] : lines_)
        if (text == line) threads.push_back(thread);
    return threads;
}

void LogGate::Log(const std::string& text) {
    {
        std::unique_lock lock(mutex_);
        lines_.emplace_back(text, std::this_thread::get_id());
        // Only the first matching line after HoldAt is held, because held_ stays true until the
        // next HoldAt. The wait gives up the mutex, so other threads can log and the test can call
        // Release meanwhile. kHoldBound ends the wait if no Release comes.
        if (!holdAt_.empty() && text == holdAt_ && !held_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, kHoldBound, [this] { return released_; });
        }
    }
    // Forwarded after the lock is dropped, so the host is called without the gate's mutex held.
    host_.Log(text);
}

SettingsFixture::SettingsFixture() {
    // Reset to defaults here and again in the destructor, so each case starts from the defaults.
    overlaySettings = OverlaySettings{};
    // Set before the plugin object exists.
    SetProtectKeyFile(KeyFile());
    plugin = std::make_shared<Melvory>();
    plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
    plugin->gameWrapper = std::make_shared<GameWrapper>();
    plugin->spotify = std::make_shared<SpotifyAPI>();
    // Points the shared console pointer at this plugin's console; the destructor resets it only
    // after the plugin is gone.
    globalCvarManager = plugin->cvarManager;
}

SettingsFixture::~SettingsFixture() {
    // The object's end waits for its writer thread, which may still be logging.
    plugin.reset();
    globalCvarManager.reset();
    SetProtectKeyFile({});
    overlaySettings = OverlaySettings{};
}

void SettingsFixture::WriteSettings(const std::string& text) { WriteFileBytes(SettingsFile(), text); }

std::vector<std::string> SettingsFixture::LogsWith(const std::string& prefix) {
    std::vector<std::string> lines;
    for (const std::string& line : host.Logs())
        if (line.starts_with(prefix)) lines.push_back(line);
    return lines;
}

void SettingsFixture::LoadSignedIn(std::int64_t expiresInSeconds) {
    // Removing the file makes onLoad start from defaults rather than from what an earlier step
    // saved.
    std::filesystem::remove(SettingsFile());
    // plugin->spotify is not set on this object, so the lines below rely on onLoad having made the
    // client.
    plugin = std::make_shared<Melvory>();
    plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
    plugin->gameWrapper = std::make_shared<GameWrapper>();
    plugin->onLoad();
    // The client's fields are written under its dataMutex.
    std::scoped_lock lock(plugin->spotify->dataMutex);
    SpotifyAPI& c = *plugin->spotify;
    c.clientId = "my-id";
    c.clientSecret = "s3cret";
    c.accessToken = "access-1";
    c.refreshToken = "refresh-1";
    // Ticks at 10'000'000 per second, so expiresInSeconds 60 adds 600'000'000.
    c.tokenExpiry = SystemNowTicks() + expiresInSeconds * 10'000'000;
    c.authenticated = true;
}

ImDrawData* SettingsFixture::DrawSettingsTab() {
    host.NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    // A fixed position and size, with NoSavedSettings, keep the window's draw positions the same
    // from frame to frame.
    ImGui::SetNextWindowSize(ImVec2(700, 1900));
    ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoSavedSettings);
    plugin->RenderSettings();
    ImGui::End();
    // The draw data comes from the host's frame end, for the test to inspect.
    return host.EndFrame();
}
