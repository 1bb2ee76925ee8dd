/*
 * Tests for the settings loader. Each test writes a JSON settings document through the fixture,
 * runs LoadSettings (or onLoad and onUnload), and checks three things: the resulting overlay
 * settings, the client's credential fields and the log records. ClientState copies the client
 * fields under the client's data mutex so they can be compared with ==, and Expected builds
 * overlay settings from defaults plus one change so Flatten can compare them. Load resets both the
 * settings and the client before each document, so one case cannot leak values into the next.
 * Later sections cover protected secrets, older file layouts, round trips through SaveSettings,
 * and the saver callback that onLoad installs and onUnload removes.
 */
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ProtectedText.h"
#include "SettingsTestKit.h"
#include "platform/Protect.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Ticks per second. Expiry values are read as whole seconds and stored multiplied by this, so an
// expiry of 1 becomes 10,000,000 and 5 becomes 50,000,000.
constexpr std::int64_t kTicks = 10'000'000;
// The exact log line a failed parse must produce, once per failed load and with nothing else
// logged.
const std::string kParseError = "[Melvory/Error]: Failed to parse latest save file.";

// Reads a fixture by name from the "settings" folder under the MELVORY_FIXTURES directory, as raw
// bytes, so tests compare exactly what is on disk.
std::string Fixture(const char* name) { return ReadFileBytes(fs::path(MELVORY_FIXTURES) / "settings" / name); }

// Mirrors the six client fields the loader writes. The defaulted == lets one EXPECT_EQ compare
// them all, and the default value (empty strings, 0, false) is what a fresh client holds, as
// NoFileKeepsTheDefaultsSilently checks.
struct ClientState {
    std::string clientId, clientSecret, accessToken, refreshToken;
    std::int64_t tokenExpiry = 0;
    bool displayCustomStatus = false;
    bool operator==(const ClientState&) const = default;
};

// Found by gtest through argument-dependent lookup, so failed ClientState comparisons print the
// field values instead of raw bytes.
void PrintTo(const ClientState& c, std::ostream* os) {
    *os << "{" << c.clientId << ", " << c.clientSecret << ", " << c.accessToken << ", " << c.refreshToken << ", "
        << c.tokenExpiry << ", " << c.displayCustomStatus << "}";
}

class SettingsReaderTest : public SettingsFixture {
protected:
    // Copies the fields while holding dataMutex, so the snapshot cannot mix values from before and
    // after a concurrent write by code that takes the same lock.
    ClientState Client() {
        SpotifyAPI& c = *plugin->spotify;
        std::scoped_lock lock(c.dataMutex);
        return {c.clientId, c.clientSecret, c.accessToken, c.refreshToken, c.tokenExpiry, c.displayCustomStatus};
    }
    // Sets all six fields under one hold of the lock. Tests use this to give the loader a
    // non-default starting state that ignored keys must leave untouched.
    void SetClient(const ClientState& state) {
        SpotifyAPI& c = *plugin->spotify;
        std::scoped_lock lock(c.dataMutex);
        c.clientId = state.clientId;
        c.clientSecret = state.clientSecret;
        c.accessToken = state.accessToken;
        c.refreshToken = state.refreshToken;
        c.tokenExpiry = state.tokenExpiry;
        c.displayCustomStatus = state.displayCustomStatus;
    }
    // Fresh settings and client, then one load of `text`.
    void Load(const std::string& text) {
        // Both resets are needed: the loader only assigns values it finds, so without them a
        // member set by an earlier case would survive into the next one.
        overlaySettings = OverlaySettings{};
        plugin->spotify = std::make_shared<SpotifyAPI>();
        WriteSettings(text);
        plugin->LoadSettings();
    }
    // Starts from default-constructed settings and applies `change`. A null change yields plain
    // defaults, which cases use when the document must change nothing.
    static OverlaySettings Expected(const std::function<void(OverlaySettings&)>& change) {
        OverlaySettings s;
        if (change) change(s);
        return s;
    }
};

// [SECTION] Finding and parsing the file

TEST_F(SettingsReaderTest, NoFileKeepsTheDefaultsSilently) {
    // No settings file is written before this load, so the loader finds nothing. Unlike a parse
    // failure, it must keep the defaults and log no line at all.
    plugin->LoadSettings();
    EXPECT_EQ(Flatten(overlaySettings), Flatten(OverlaySettings{}));
    EXPECT_EQ(Client(), ClientState{});
    EXPECT_TRUE(host.Logs().empty());
}

TEST_F(SettingsReaderTest, UnparsableFilesChangeNothing) {
    // Every text here must count as a failed parse. This includes comments and trailing data,
    // which a strict JSON parser rejects, and a bare null, which parses but must still be reported
    // as a failure.
    struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"only white space", " \n\t"},
        {"line comment", "// saved\n{\"ConfigVersion\": 2}"},
        {"block comment", "{/* x */\"ConfigVersion\": 2}"},
        {"text after the value", "{\"ConfigVersion\": 2} {}"},
        {"only null", "null"},
        {"cut short", "{\"ConfigVersion\": 2, \"Overlay\": {"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the records makes each case's log stand alone, so the single-line expectation
        // below holds per case rather than accumulating.
        host.ClearRecords();
        overlaySettings = OverlaySettings{};
        // Out of range on purpose: the clamp must not run either.
        overlaySettings.overlayWidth = 1000.0f;
        WriteSettings(c.text);
        plugin->LoadSettings();
        // The width is still 1000, not the 600 that the clamp yields (see
        // DocumentsWithoutKeysStillClamp). This shows the loader stopped before clamping.
        EXPECT_EQ(overlaySettings.overlayWidth, 1000.0f);
        EXPECT_EQ(host.Logs(), std::vector<std::string>{kParseError});
    }
}

// Only a numeric ConfigVersion of at least 2 selects the version-2 reader. 2.7 and 3 behave like
// 2, while a missing version, 0, negative values, the string "2" and true all fall back to version
// 1.
TEST_F(SettingsReaderTest, VersionDecidesTheReader) {
    // Version 1 keeps the width under "Options", version 2 under "Overlay".
    struct {
        const char* name;
        const char* version;  // the value of "ConfigVersion", or null for none
        float width;
    } cases[] = {
        {"no version", nullptr, 300.0f}, {"1", "1", 300.0f},         {"0", "0", 300.0f},
        {"negative", "-4", 300.0f},      {"string 2", "\"2\"", 300.0f}, {"true", "true", 300.0f},
        {"2", "2", 400.0f},              {"2.7", "2.7", 400.0f},        {"3", "3", 400.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both groups carry different widths, so the width that ends up loaded shows which reader
        // ran. For example, "2.7" reads "Overlay" and gives 400.
        std::string text = R"({"Options": {"OverlayWidth": 300}, "Overlay": {"OverlayWidth": 400})";
        if (c.version) text += std::string(R"(, "ConfigVersion": )") + c.version;
        Load(text + "}");
        EXPECT_EQ(overlaySettings.overlayWidth, c.width);
    }
}

// Any document that parses, even an array, string, number or boolean with no usable keys, still
// reaches the clamp: a width of 1000 becomes 600, and nothing is logged.
TEST_F(SettingsReaderTest, DocumentsWithoutKeysStillClamp) {
    for (const char* text : {"{}", "[1, 2]", "\"text\"", "12", "false"}) {
        SCOPED_TRACE(text);
        overlaySettings = OverlaySettings{};
        overlaySettings.overlayWidth = 1000.0f;
        WriteSettings(text);
        plugin->LoadSettings();
        EXPECT_EQ(overlaySettings.overlayWidth, 600.0f);
    }
    EXPECT_TRUE(host.Logs().empty());
}

// [SECTION] Overlay settings, one small document each

TEST_F(SettingsReaderTest, ReadsEachDocumentIntoTheRightMembers) {
    // Each case's lambda edits the defaults. The cases without a line of their own assert these
    // results: a width given as a string is ignored but true ends at 175; DisplayMode 1.7 and true
    // give 1, -1 gives 255, and 256 leaves the default; a numeric ShowOverlay is ignored; keys are
    // case-sensitive; and groups that are not objects are skipped.
    struct {
        const char* name;
        const char* document;
        std::function<void(OverlaySettings&)> expected;  // applied to the defaults
    } cases[] = {
        {"sizes clamped", R"({"ConfigVersion": 2, "Overlay": {"OverlayWidth": 1000, "OverlayHeight": 10}})",
         [](OverlaySettings& s) {
             // Width 1000 is lowered to 600 and height 10 is raised to 60.
             s.overlayWidth = 600;
             s.overlayHeight = 60;
         }},
        {"alpha above and below range",
         R"({"ConfigVersion": 2, "Style": {"Background": {"Alpha": 300}, "TimeText": {"Alpha": -3}}})",
         [](OverlaySettings& s) { s.timeTextAlpha = 0; }},
        {"opacity clamped", R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 400}})",
         [](OverlaySettings& s) { s.overlayOpacity = 255; }},
        {"colour components kept as loaded",
         R"({"ConfigVersion": 2, "Style": {"Background": {"Color": {"R": 1.5, "G": -0.2}}}})",
         [](OverlaySettings& s) {
             // Colour components are not clamped: 1.5 and -0.2 are kept as written.
             s.backgroundColor[0] = 1.5f;
             s.backgroundColor[1] = -0.2f;
         }},
        {"colour component of the wrong kind",
         R"({"ConfigVersion": 2, "Style": {"ProgressBar": {"Color": {"R": 0.5, "G": "x", "B": null}}}})",
         [](OverlaySettings& s) { s.progressColor[0] = 0.5f; }},
        {"cover scale and smoothness clamped",
         R"({"ConfigVersion": 2, "Style": {"AlbumCover": {"Scale": 0.05}, "ProgressBar": {"Smoothness": 0}}})",
         [](OverlaySettings& s) {
             // Scale 0.05 is raised to 0.1 and Smoothness 0 is raised to 0.5.
             s.albumCoverScale = 0.1f;
             s.progressSmoothness = 0.5f;
         }},
        {"border under background",
         R"({"ConfigVersion": 2, "Style": {"Background": {"Border": {"Enabled": false, "Thickness": 9,
             "Color": {"R": 0.5, "G": 0.25, "B": 1}, "Alpha": 100}}}})",
         [](OverlaySettings& s) {
             // Border keys sit inside "Background". Thickness 9 is lowered to 6, and the other
             // fields are taken as given.
             s.borderEnabled = false;
             s.borderThickness = 6;
             s.borderColor[0] = 0.5f;
             s.borderColor[1] = 0.25f;
             s.borderColor[2] = 1;
             s.borderAlpha = 100;
         }},
        {"width as a string", R"({"ConfigVersion": 2, "Overlay": {"OverlayWidth": "300"}})", nullptr},
        {"width as true", R"({"ConfigVersion": 2, "Overlay": {"OverlayWidth": true}})",
         [](OverlaySettings& s) { s.overlayWidth = 175; }},
        {"flag as a number", R"({"ConfigVersion": 2, "Overlay": {"ShowOverlay": 0}})", nullptr},
        {"display mode 1.7", R"({"ConfigVersion": 2, "Overlay": {"DisplayMode": 1.7}})",
         [](OverlaySettings& s) { s.displayMode = static_cast<DisplayMode>(1); }},
        {"display mode true", R"({"ConfigVersion": 2, "Overlay": {"DisplayMode": true}})",
         [](OverlaySettings& s) { s.displayMode = static_cast<DisplayMode>(1); }},
        {"display mode -1", R"({"ConfigVersion": 2, "Overlay": {"DisplayMode": -1}})",
         [](OverlaySettings& s) { s.displayMode = static_cast<DisplayMode>(255); }},
        {"display mode 256", R"({"ConfigVersion": 2, "Overlay": {"DisplayMode": 256}})", nullptr},
        {"newer background colour wins",
         R"({"ConfigVersion": 2, "Style": {"Background": {"Color": {"R": 0.5}}, "BackgroundColor": {"R": 0.75}}})",
         [](OverlaySettings& s) { s.backgroundColor[0] = 0.5f; }},
        {"background not an object hides the older keys",
         R"({"ConfigVersion": 2, "Style": {"Background": 5, "BackgroundColor": {"R": 0.75}, "BorderThickness": 3}})",
         nullptr},
        {"title object not an object hides the older keys",
         R"({"ConfigVersion": 2, "Style": {"TitleAuthor": [], "TitleColor": {"R": 0}, "ArtistColor": {"R": 0}}})",
         nullptr},
        {"time object not an object hides the older keys",
         R"({"ConfigVersion": 2, "Style": {"TimeText": "x", "TimeColor": {"R": 0}, "TimeTextOffsetY": 30}})",
         nullptr},
        {"cover size replaces scale", R"({"ConfigVersion": 2, "Style": {"AlbumCover": {"Scale": 0.8, "Size": 21}}})",
         [](OverlaySettings& s) { s.albumCoverScale = 0.5f; }},
        {"large cover size", R"({"ConfigVersion": 2, "Style": {"AlbumCover": {"Size": 84}}})", nullptr},
        {"small cover size", R"({"ConfigVersion": 2, "Style": {"AlbumCover": {"Size": 2}}})",
         [](OverlaySettings& s) { s.albumCoverScale = 0.1f; }},
        {"animation speed replaces scroll speed",
         R"({"ConfigVersion": 2, "Style": {"TitleAuthor": {"ScrollSpeed": 60}, "Animation": {"Speed": 90}}})",
         [](OverlaySettings& s) { s.scrollSpeed = 90; }},
        {"progress bar smoothness replaces animation's",
         R"({"ConfigVersion": 2, "Style": {"ProgressBar": {"Smoothness": 12},
             "Animation": {"ProgressSmoothness": 20}}})",
         [](OverlaySettings& s) { s.progressSmoothness = 12; }},
        {"single opacity fills every alpha", R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 128}})",
         [](OverlaySettings& s) {
             // With no per-element alpha key in the file, OverlayOpacity 128 is copied into all
             // eight element alphas as well as overlayOpacity.
             s.overlayOpacity = 128;
             s.backgroundAlpha = s.borderAlpha = s.albumCoverAlpha = s.titleAlpha = s.authorAlpha = 128;
             s.timeTextAlpha = s.progressAlpha = s.progressBackgroundAlpha = 128;
         }},
        {"one alpha key stops the single opacity",
         R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 128}, "Style": {"TimeText": {"Alpha": 200}}})",
         [](OverlaySettings& s) {
             // A single per-element alpha key stops the copy entirely. Only timeTextAlpha takes
             // its own value, and the other alphas stay at their defaults.
             s.overlayOpacity = 128;
             s.timeTextAlpha = 200;
         }},
        {"alpha key as a boolean counts as read",
         R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 128}, "Style": {"ProgressBar": {"Alpha": true}}})",
         [](OverlaySettings& s) {
             // A boolean alpha is read as 1 and counts as present, so opacity is not spread to the
             // other alphas.
             s.overlayOpacity = 128;
             s.progressAlpha = 1;
         }},
        {"alpha key of the wrong kind does not",
         R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 128}, "Style": {"ProgressBar": {"Alpha": "x"}}})",
         [](OverlaySettings& s) {
             // A string alpha is not read, so it does not count, and opacity spreads to all eight
             // alphas as if the key were absent.
             s.overlayOpacity = 128;
             s.backgroundAlpha = s.borderAlpha = s.albumCoverAlpha = s.titleAlpha = s.authorAlpha = 128;
             s.timeTextAlpha = s.progressAlpha = s.progressBackgroundAlpha = 128;
         }},
        {"single opacity above range", R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 300}})", nullptr},
        {"single opacity below range", R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": -5}})",
         [](OverlaySettings& s) {
             // -5 is raised to 0 before spreading, so every alpha becomes 0. The 300 case above
             // leaves all members at their defaults.
             s.overlayOpacity = 0;
             s.backgroundAlpha = s.borderAlpha = s.albumCoverAlpha = s.titleAlpha = s.authorAlpha = 0;
             s.timeTextAlpha = s.progressAlpha = s.progressBackgroundAlpha = 0;
         }},
        {"version 1 single opacity", R"({"Options": {"OverlayOpacity": 128}})",
         [](OverlaySettings& s) {
             // The version-1 layout keeps opacity under "Options" and spreads it the same way.
             s.overlayOpacity = 128;
             s.backgroundAlpha = s.borderAlpha = s.albumCoverAlpha = s.titleAlpha = s.authorAlpha = 128;
             s.timeTextAlpha = s.progressAlpha = s.progressBackgroundAlpha = 128;
         }},
        {"keys match letter case", R"({"ConfigVersion": 2, "Overlay": {"showoverlay": false}})", nullptr},
        {"group that is not an object", R"({"ConfigVersion": 2, "Overlay": 5, "Style": [1]})", nullptr},
        {"version 2 layout without a version is read as version 1",
         R"({"Overlay": {"OverlayWidth": 300}, "Style": {"Rounding": 7, "Padding": 9,
             "Background": {"Rounding": 3, "Color": {"G": 0.5}}}})",
         [](OverlaySettings& s) {
             // Without ConfigVersion the version-1 reader runs. It reads Style/Rounding as the
             // background rounding (7) and Background/Color, but ignores Overlay/OverlayWidth,
             // Padding and Background/Rounding.
             s.backgroundRounding = 7;
             s.backgroundColor[1] = 0.5f;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.document);
        EXPECT_EQ(Flatten(overlaySettings), Flatten(Expected(c.expected)));
    }
    // Across every case above, no log line is written: values of the wrong kind or out of range
    // are dropped or clamped without a warning.
    EXPECT_TRUE(host.Logs().empty());
}

// Each per-element alpha key, read with a value of its own, stops the single
// opacity from spreading; the version-1 display mode is read from "Style".
TEST_F(SettingsReaderTest, EveryAlphaKeyStopsTheOpacityMigration) {
    struct {
        const char* name;
        const char* style;  // the object under "Style"
        // A pointer to the one alpha member the case expects to read 77. Every other alpha must
        // stay at its default, and overlayOpacity must still be 128.
        int OverlaySettings::*alpha;
    } cases[] = {
        {"background", R"({"Background": {"Alpha": 77}})", &OverlaySettings::backgroundAlpha},
        {"border", R"({"Background": {"Border": {"Alpha": 77}}})", &OverlaySettings::borderAlpha},
        {"album cover", R"({"AlbumCover": {"Alpha": 77}})", &OverlaySettings::albumCoverAlpha},
        {"title", R"({"TitleAuthor": {"TitleAlpha": 77}})", &OverlaySettings::titleAlpha},
        {"author", R"({"TitleAuthor": {"AuthorAlpha": 77}})", &OverlaySettings::authorAlpha},
        {"time text", R"({"TimeText": {"Alpha": 77}})", &OverlaySettings::timeTextAlpha},
        {"progress", R"({"ProgressBar": {"Alpha": 77}})", &OverlaySettings::progressAlpha},
        {"progress background", R"({"ProgressBar": {"BackgroundAlpha": 77}})",
         &OverlaySettings::progressBackgroundAlpha},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The per-element key sits beside OverlayOpacity 128, so any alpha other than the chosen
        // one that is not at its default shows that opacity was spread.
        Load(std::string(R"({"ConfigVersion": 2, "Overlay": {"OverlayOpacity": 128}, "Style": )") + c.style + "}");
        EXPECT_EQ(Flatten(overlaySettings), Flatten(Expected([&](OverlaySettings& s) {
                      s.overlayOpacity = 128;
                      s.*c.alpha = 77;
                  })));
    }
}

// The same two keys, read twice. Version 1 takes DisplayMode from "Style" (3), while version 2
// takes it from "Overlay" (5).
TEST_F(SettingsReaderTest, Version1ReadsTheDisplayModeUnderStyle) {
    Load(R"({"Style": {"DisplayMode": 3}, "Overlay": {"DisplayMode": 5}})");
    EXPECT_EQ(overlaySettings.displayMode, static_cast<DisplayMode>(3));
    Load(R"({"ConfigVersion": 2, "Style": {"DisplayMode": 3}, "Overlay": {"DisplayMode": 5}})");
    EXPECT_EQ(overlaySettings.displayMode, static_cast<DisplayMode>(5));
}

// [SECTION] Credentials and tokens

TEST_F(SettingsReaderTest, ReadsTheClientFields) {
    // Non-default starting values, so a key the loader ignores shows up as unchanged, and a result
    // of 0 or "" is clearly a value that was read. Expiry cases: 2.9 truncates to 2 seconds, -5
    // becomes 0, true is ignored, and 9.9e30 saturates at the int64 maximum.
    const ClientState before{"id", "secret", "access", "refresh", 77, false};
    struct {
        const char* name;
        const char* document;
        std::function<void(ClientState&)> expected;  // applied to `before`
    } cases[] = {
        {"expiry of one second", R"({"ConfigVersion": 2, "Auth": {"TokenExpiryUnix": 1}})",
         [](ClientState& c) { c.tokenExpiry = kTicks; }},
        {"expiry of zero", R"({"ConfigVersion": 2, "Auth": {"TokenExpiryUnix": 0}})",
         [](ClientState& c) { c.tokenExpiry = 0; }},
        {"negative expiry", R"({"ConfigVersion": 2, "Auth": {"TokenExpiryUnix": -5}})",
         [](ClientState& c) { c.tokenExpiry = 0; }},
        {"fractional expiry", R"({"ConfigVersion": 2, "Auth": {"TokenExpiryUnix": 2.9}})",
         [](ClientState& c) { c.tokenExpiry = 2 * kTicks; }},
        {"expiry as a boolean", R"({"ConfigVersion": 2, "Auth": {"TokenExpiryUnix": true}})", nullptr},
        {"expiry beyond 64 bits of ticks", R"({"ConfigVersion": 2, "Auth": {"TokenExpiryUnix": 9.9e30}})",
         [](ClientState& c) { c.tokenExpiry = std::numeric_limits<std::int64_t>::max(); }},
        {"client id as a number", R"({"ConfigVersion": 2, "Auth": {"ClientId": 123}})", nullptr},
        {"clear values from an older file",
         R"({"ConfigVersion": 2, "Auth": {"ClientId": "new-id", "ClientSecret": "clear-secret",
             "AccessToken": "BQclear", "RefreshToken": "AQclear"}})",
         [](ClientState& c) {
             // Values without a protected marker are taken as clear text, so files from before
             // protection still load their secrets.
             c.clientId = "new-id";
             c.clientSecret = "clear-secret";
             c.accessToken = "BQclear";
             c.refreshToken = "AQclear";
         }},
        {"empty protected values", R"({"ConfigVersion": 2, "Auth": {"ClientSecret": "!protected:",
             "AccessToken": "!protected:", "RefreshToken": "!protected:"}})",
         [](ClientState& c) { c.clientSecret = c.accessToken = c.refreshToken = ""; }},
        {"auth that is not an object", R"({"ConfigVersion": 2, "Auth": "id"})", nullptr},
        {"custom status", R"({"ConfigVersion": 2, "Features": {"CustomOnlineStatus": true}})",
         [](ClientState& c) { c.displayCustomStatus = true; }},
        {"version 1 top-level fields",
         R"({"ClientId": "v1", "TokenExpiry": 5, "Options": {"ListeningOLS": true}, "Auth": {"ClientId": "no"}})",
         [](ClientState& c) {
             // Version 1 reads ClientId and TokenExpiry from the top level and the custom status
             // from Options/ListeningOLS. Auth/ClientId is ignored, and an expiry of 5 gives 5 *
             // kTicks.
             c.clientId = "v1";
             c.tokenExpiry = 5 * kTicks;
             c.displayCustomStatus = true;
         }},
        {"version 1 ignores the version 2 keys",
         R"({"Auth": {"TokenExpiryUnix": 9}, "Features": {"CustomOnlineStatus": true}})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        overlaySettings = OverlaySettings{};
        plugin->spotify = std::make_shared<SpotifyAPI>();
        // The client is reset, then given `before`, and only then is the file written and loaded.
        // This way every field the document omits must still equal `before`.
        SetClient(before);
        WriteSettings(c.document);
        plugin->LoadSettings();
        ClientState expected = before;
        if (c.expected) c.expected(expected);
        EXPECT_EQ(Client(), expected);
    }
}

TEST_F(SettingsReaderTest, AnnouncesEachChangedTokenOutsideTheLock) {
    SpotifyAPI& client = *plugin->spotify;
    std::vector<std::string> seen;
    // ASSERT_TRUE inside the lambda can only return from the lambda. The test is marked failed,
    // and the unlock after it is then skipped.
    client.onTokensChanged = [&] {
        // The record is free: the callback may save, and the save takes the lock.
        ASSERT_TRUE(client.dataMutex.try_lock());
        seen.push_back(client.accessToken + "|" + client.refreshToken);
        client.dataMutex.unlock();
    };
    WriteSettings(R"({"ConfigVersion": 2, "Auth": {"AccessToken": "a1", "RefreshToken": "r1"}})");
    // The first load changes both tokens from empty, so there are two calls. Each sees the state
    // right after one assignment: "a1|" first, then "a1|r1".
    plugin->LoadSettings();
    // Called right after each assignment, access token first.
    EXPECT_EQ(seen, (std::vector<std::string>{"a1|", "a1|r1"}));

    seen.clear();
    // The access token is unchanged at a1, so it triggers no call. Only the refresh token's change
    // from r1 to r2 is announced, once.
    WriteSettings(R"({"ConfigVersion": 2, "Auth": {"AccessToken": "a1", "RefreshToken": "r2"}})");
    plugin->LoadSettings();
    EXPECT_EQ(seen, std::vector<std::string>{"a1|r2"});
}

TEST_F(SettingsReaderTest, ValuesProtectedWithAnotherKeyAreNotRead) {
    // The test needs a key stored in a file so that a second key can be made under another path.
    // Where that is not possible, it is skipped.
    if (!ProtectKeyIsAFile()) GTEST_SKIP() << "another account's key cannot be made here";
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->clientSecret = "their-secret";
        plugin->spotify->accessToken = "BQtheir-access";
        plugin->spotify->refreshToken = "AQtheir-refresh";
    }
    // The saved file holds the three values protected with the first key, while the id stays in
    // clear, empty as on a fresh client.
    plugin->SaveSettings();
    const std::string saved = ReadSettings();

    // Another account: another key.
    SetProtectKeyFile(host.Root() / "other-account" / "protect.key");
    std::string unused, error;
    // Protecting any text under the new key file creates that key before the load. The output and
    // error are not used.
    ASSERT_TRUE(ProtectText("make the key", unused, error));
    plugin->spotify = std::make_shared<SpotifyAPI>();
    const ClientState mine{"mine", "my-secret", "BQmine", "AQmine", 0, false};
    SetClient(mine);
    int announced = 0;
    // Counts announcements. No protected value opens, so no token changes, and the count must stay
    // 0.
    plugin->spotify->onTokensChanged = [&] { ++announced; };
    host.ClearRecords();
    plugin->LoadSettings();

    ClientState expected = mine;
    expected.clientId = "";  // the id is in clear and is read
    EXPECT_EQ(Client(), expected);
    EXPECT_EQ(announced, 0);
    // One warning per unreadable key, in the order secret, access token, refresh token. The total
    // log size check confirms nothing else was logged.
    const std::vector<std::string> warnings = LogsWith("[Melvory/Warning]: ");
    ASSERT_EQ(warnings.size(), 3u);
    const char* keys[] = {"ClientSecret", "AccessToken", "RefreshToken"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(warnings[i], std::string("[Melvory/Warning]: Could not unprotect ") + keys[i] +
                                   " in the settings file, it was not read: the protected value does not open "
                                   "with this user's key");
    }
    EXPECT_EQ(host.Logs().size(), 3u);
    // The load leaves the file byte-for-byte as saved, so values that could not be read are not
    // lost by a rewrite.
    EXPECT_EQ(ReadSettings(), saved);
}

// [SECTION] Older files

TEST_F(SettingsReaderTest, ReadsAVersion1File) {
    // The fixture's expiry of 1,800,000,000 seconds is stored as that many seconds times kTicks.
    Load(Fixture("version1.json"));
    EXPECT_EQ(Client(), (ClientState{"v1-client-id", "v1-clear-secret", "BQv1-clear-access", "AQv1-clear-refresh",
                                     1'800'000'000 * kTicks, true}));
    EXPECT_EQ(Flatten(overlaySettings), Flatten(Expected([](OverlaySettings& s) {
                  s.showOverlay = false;
                  s.hideWhenNotPlaying = false;
                  s.overlayWidth = 300;
                  s.overlayHeight = 90.5f;
                  s.overlayOpacity = 200;
                  s.backgroundAlpha = s.borderAlpha = s.albumCoverAlpha = s.titleAlpha = s.authorAlpha = 200;
                  s.timeTextAlpha = s.progressAlpha = s.progressBackgroundAlpha = 200;
                  s.compactShowAlbumCover = true;
                  s.backgroundRounding = 6;
                  s.backgroundColor[0] = 0.1f;
                  s.backgroundColor[1] = 0.2f;
                  s.backgroundColor[2] = 0.3f;
                  s.progressRounding = 3;
                  s.progressColor[0] = 0.5f;
                  s.progressColor[1] = 0.6f;
                  s.progressColor[2] = 0.7f;
              })));
    EXPECT_TRUE(host.Logs().empty());
}

TEST_F(SettingsReaderTest, ReadsTheOlderKeysOfVersion2) {
    // An older version-2 file whose keys are found under their older names. Its opacity of 180
    // spreads to every alpha because the file has no per-element alpha key.
    Load(Fixture("version2-older-keys.json"));
    EXPECT_EQ(Client(), (ClientState{"v2-client-id", "v2-clear-secret", "BQv2-clear-access", "AQv2-clear-refresh",
                                     1'800'000'000 * kTicks, true}));
    EXPECT_EQ(Flatten(overlaySettings), Flatten(Expected([](OverlaySettings& s) {
                  s.hideWhenNotPlaying = false;
                  s.overlayWidth = 250;
                  s.overlayHeight = 80;
                  s.overlayOpacity = 180;
                  s.backgroundAlpha = s.borderAlpha = s.albumCoverAlpha = s.titleAlpha = s.authorAlpha = 180;
                  s.timeTextAlpha = s.progressAlpha = s.progressBackgroundAlpha = 180;
                  s.globalScale = 1.5f;
                  s.compactShowAlbumCover = true;
                  s.showTimeText = s.showElapsedTime = s.showTotalDuration = false;
                  s.onlyShowTimeLeft = true;
                  s.padding = 7;
                  s.backgroundRounding = 10;
                  s.borderThickness = 2;
                  s.backgroundColor[0] = 0.25f;
                  s.backgroundColor[1] = 0.5f;
                  s.backgroundColor[2] = 0.75f;
                  s.borderColor[0] = 1;
                  s.borderColor[1] = 0.5f;
                  s.borderColor[2] = 0;
                  s.titleColor[0] = s.titleColor[1] = s.titleColor[2] = 0.5f;
                  s.authorColor[0] = s.authorColor[1] = s.authorColor[2] = 0.75f;
                  s.timeTextColor[0] = 0.125f;
                  s.timeTextColor[1] = 0.25f;
                  s.timeTextColor[2] = 0.375f;
                  s.timeTextOffsetY = 20;
                  s.albumCoverPadding = 6;
                  s.albumCoverRounding = 8;
                  s.albumCoverScale = 0.5f;
                  s.scrollSpeed = 55;
                  s.waitTime = 4;
                  s.progressSmoothness = 15;
                  s.progressHeight = 6;
                  s.progressRounding = 2;
              })));
}

// Every key path of a document, in the order the file shows them.
std::vector<std::string> KeyPaths(const json& doc, const std::string& prefix = "") {
    // Collects paths depth-first. Nested object keys are joined with "/", any non-object value
    // (arrays included) is a leaf, and an empty object adds no path.
    std::vector<std::string> paths;
    for (const auto& [key, value] : doc.items()) {
        if (value.is_object()) {
            for (std::string& p : KeyPaths(value, prefix + key + "/")) paths.push_back(std::move(p));
        } else {
            paths.push_back(prefix + key);
        }
    }
    return paths;
}

// Loads each older file and saves it. The saved keys must be exactly those of the defaults
// fixture, with version 2, no clear secret anywhere in the bytes, and every Auth secret in
// protected form.
TEST_F(SettingsReaderTest, OlderFilesAreRewrittenInTheCurrentFormWithSecretsProtected) {
    // The key list of the current format, taken from the defaults fixture. It is the same for
    // every file tested, so it is computed once.
    const std::vector<std::string> current = KeyPaths(json::parse(Fixture("defaults.json")));
    for (const char* name : {"version1.json", "version2-older-keys.json"}) {
        SCOPED_TRACE(name);
        Load(Fixture(name));
        const ClientState loaded = Client();
        plugin->SaveSettings();
        const std::string bytes = ReadSettings();
        const json doc = json::parse(bytes);
        EXPECT_EQ(KeyPaths(doc), current);
        EXPECT_EQ(doc["ConfigVersion"], 2);
        for (const std::string& secret : {loaded.clientSecret, loaded.accessToken, loaded.refreshToken})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
        for (const char* key : {"ClientSecret", "AccessToken", "RefreshToken"})
            EXPECT_TRUE(IsProtectedText(doc["Auth"][key].get<std::string>())) << key;
    }
}

// [SECTION] Round trips

TEST_F(SettingsReaderTest, DefaultsRoundTrip) {
    // The width is changed after saving, so the load must replace it from the file. Matching
    // defaults then shows the file was both written and read.
    plugin->SaveSettings();
    overlaySettings.overlayWidth = 400;
    plugin->spotify = std::make_shared<SpotifyAPI>();
    plugin->LoadSettings();
    EXPECT_EQ(Flatten(overlaySettings), Flatten(OverlaySettings{}));
    EXPECT_EQ(Client(), ClientState{});
}

TEST_F(SettingsReaderTest, EveryMemberChangedRoundTrips) {
    // Every member gets a non-default value, including colour components beyond 0..1, so each one
    // must survive the save and load on its own.
    OverlaySettings& s = overlaySettings;
    s.showOverlay = false;
    s.hideWhenNotPlaying = false;
    s.displayMode = static_cast<DisplayMode>(3);
    s.globalScale = 1.25f;
    s.overlayWidth = 300.5f;
    s.overlayHeight = 99.0f;
    s.padding = 7.5f;
    s.backgroundRounding = 3.0f;
    s.backgroundColor[0] = 0.11f;
    s.backgroundColor[1] = 0.12f;
    s.backgroundColor[2] = 1.5f;  // beyond 1 and kept
    s.backgroundAlpha = 201;
    s.compactShowAlbumCover = true;
    s.albumCoverPadding = 2.0f;
    s.albumCoverScale = 0.1f;
    s.albumCoverRounding = 9.0f;
    s.albumCoverAlpha = 202;
    s.titleColor[0] = 0.21f;
    s.titleColor[1] = 0.22f;
    s.titleColor[2] = 0.23f;
    s.titleAlpha = 203;
    s.authorColor[0] = 0.31f;
    s.authorColor[1] = 0.32f;
    s.authorColor[2] = -0.2f;
    s.authorAlpha = 204;
    s.titleXOffset = -110.0f;
    s.titleYOffset = -15.0f;
    s.authorXOffset = 33.3f;
    s.authorYOffset = 135.0f;
    s.scrollSpeed = 170.0f;
    s.waitTime = 0.0f;
    s.showTimeText = false;
    s.timeTextColor[0] = 0.41f;
    s.timeTextColor[1] = 0.42f;
    s.timeTextColor[2] = 0.43f;
    s.timeTextAlpha = 205;
    s.timeTextOffsetY = 39.0f;
    s.showElapsedTime = false;
    s.showTotalDuration = false;
    s.onlyShowTimeLeft = true;
    s.progressColor[0] = 0.51f;
    s.progressColor[1] = 0.52f;
    s.progressColor[2] = 0.53f;
    s.progressAlpha = 206;
    s.progressBackgroundColor[0] = 0.61f;
    s.progressBackgroundColor[1] = 0.62f;
    s.progressBackgroundColor[2] = 0.63f;
    s.progressBackgroundAlpha = 207;
    s.progressHeight = 19.0f;
    s.progressRounding = 4.5f;
    s.progressSmoothness = 29.5f;
    const OverlaySettings saved = s;
    const auto changed = Flatten(saved, true), defaults = Flatten(OverlaySettings{}, true);
    // Guards the test itself: any flattened member left at its default would not prove a round
    // trip, and is reported.
    for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_NE(changed[i], defaults[i]) << "left at its default";
    // The id holds UTF-8 bytes, and the secret holds a quote and a backslash. This checks that
    // escaping in the saved JSON reads back to the same strings.
    const ClientState client{"Zo\xC3\xAB's app", "s3cr\"et\\", "BQaccess", "AQrefresh", 1'800'000'000 * kTicks, true};
    SetClient(client);
    plugin->SaveSettings();

    overlaySettings = OverlaySettings{};
    plugin->spotify = std::make_shared<SpotifyAPI>();
    plugin->LoadSettings();
    EXPECT_EQ(Flatten(overlaySettings, true), Flatten(saved, true));
    EXPECT_EQ(Client(), client);
}

// [SECTION] Load and unload

TEST_F(SettingsReaderTest, LoadReadsTheFileWithoutWritingItAndInstallsTheSaver) {
    const std::string text = R"({"ConfigVersion": 2, "Overlay": {"OverlayWidth": 321}, "Auth": {"AccessToken": "a"}})";
    WriteSettings(text);
    // The client is dropped before onLoad, and the lines below dereference it, so onLoad must
    // create a client before reading.
    plugin->spotify.reset();
    plugin->onLoad();
    EXPECT_EQ(overlaySettings.overlayWidth, 321.0f);
    // The file bytes are unchanged, and no save was logged, so loading alone does not write the
    // file.
    EXPECT_EQ(ReadSettings(), text);
    EXPECT_FALSE(host.HasLog("[Melvory/Info]: Saved Settings!"));

    std::function<void()> saver;
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        // The callback is copied under the lock, then called outside it, like the loader's own
        // announcements.
        saver = plugin->spotify->onTokensChanged;
    }
    ASSERT_TRUE(saver);
    // Calling the installed callback saves: the save log appears and the file is rewritten with
    // different bytes.
    saver();
    EXPECT_TRUE(host.HasLog("[Melvory/Info]: Saved Settings!"));
    EXPECT_NE(ReadSettings(), text);
}

TEST_F(SettingsReaderTest, UnloadDetachesTheSaverThenSaves) {
    plugin->spotify.reset();
    plugin->onLoad();
    std::function<void()> saver;
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        saver = plugin->spotify->onTokensChanged;
    }
    // Unloading saves the current defaults, which must match the defaults fixture byte-for-byte,
    // and leaves the client with no callback.
    plugin->onUnload();
    EXPECT_EQ(ReadSettings(), TextFileBytes(Fixture("defaults.json")));
    {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        EXPECT_FALSE(plugin->spotify->onTokensChanged);
    }

    // A token reply holding an old copy after the plugin is gone reaches nothing.
    fs::remove(SettingsFile());
    // The client is kept alive past the plugin's destruction to mimic a token reply that still
    // holds it.
    std::shared_ptr<SpotifyAPI> client = plugin->spotify;
    plugin.reset();
    // The earlier copy of the saver runs after the plugin is destroyed. No settings file appears,
    // so that call does not save.
    saver();
    EXPECT_FALSE(fs::exists(SettingsFile()));
}

}  // namespace
