#pragma once
// Shared pieces of the settings-file tests: a plugin object on a TestHost with
// its own key file, file helpers, and a flat view of OverlaySettings.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
    // Log lines that start with the prefix ("[Melvory/Error]: ", ...).
    std::vector<std::string> LogsWith(const std::string& prefix);

    TestHost host;
    std::shared_ptr<Melvory> plugin;
};
