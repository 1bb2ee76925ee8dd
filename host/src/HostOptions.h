#pragma once
// melvory-host's command line.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "GameState.h"

struct HostRoute {
    std::string host;
    std::string address;
    int port = 0;
};

// A moment of the run: seconds after its start, after the plugin's window
// first opened ("open+S"), or after the browser stand-in finished the
// authorisation ("login+S"). A moment whose event never came never comes.
struct RunTime {
    enum class Anchor { Start, WindowOpened, LoggedIn };
    Anchor anchor = Anchor::Start;
    double seconds = 0;
    bool operator==(const RunTime&) const = default;
};

struct StateChange {
    RunTime at;
    GameState state = GameState::Menu;
};

struct Snapshot {
    RunTime at;
    std::filesystem::path file;
};

std::optional<RunTime> ParseRunTime(std::string_view text);

struct HostOptions {
    std::filesystem::path pluginPath;
    std::filesystem::path dataFolder = "melvory-data";
    std::optional<long> frames;
    std::optional<double> seconds;
    int fps = 60;
    GameState state = GameState::Match;
    std::vector<StateChange> stateChanges;
    double presenceInterval = 5.0;
    std::filesystem::path pngPath;
    long pngEvery = 0;
    std::vector<Snapshot> snapshots;
    bool showSettings = false;
    std::optional<RunTime> settingsAt;
    // Ends the run when reached (and --frames / --seconds still apply).
    std::optional<RunTime> until;
    bool headless = false;
    int width = 1280;
    int height = 720;
    std::vector<HostRoute> routes;
    std::filesystem::path caFile;
    bool fakeService = false;
    bool authenticate = false;
    std::string clientId;  // empty: the fake service's
    std::string clientSecret;
    std::filesystem::path mergeFont;
    // Widgets of the plugin's settings tab to click, by label, once it is
    // authorised (after --authenticate) or from the start.
    std::vector<std::string> clicks;
    // The fake service holds every currently-playing reply this long.
    int fakeReplyDelayMs = 0;
};

struct HostOptionsResult {
    std::optional<HostOptions> options;  // empty on error or --help
    bool help = false;
    std::string error;  // one line
};

HostOptionsResult ParseHostOptions(const std::vector<std::string>& args);
const char* HostUsage();
