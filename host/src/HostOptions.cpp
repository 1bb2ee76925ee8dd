/*
 * Turns melvory-host's argument list into a HostOptions value, a help request or a one-line error.
 * ParseHostOptions walks the arguments once, trying each first as a boolean flag, then as an
 * option that takes a value, whose lambda writes into a local HostOptions and reports whether the
 * value was good; anything else not starting with "-" becomes the plugin path. The small parsers
 * here return an empty optional for any text they cannot read in full, which the lambdas turn into
 * a "bad value" error. The first error ends the walk, and checks that need the whole command line
 * run only after it.
 */
#include "HostOptions.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Reads the whole string as a T with std::from_chars, which skips no spaces and takes no leading
// '+': "12" gives 12, while "12x", "" and " 12" give nothing, as does a value out of T's range.
template <typename T>
std::optional<T> ParseNumber(const std::string& text) {
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A partial read leaves ptr short of end, so trailing text is rejected rather than ignored.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// Splits "HOST=ADDR:PORT" at the first '=' and the last ':', so the address may hold colons of its
// own.
std::optional<HostRoute> ParseRoute(const std::string& text) {
    const std::size_t equals = text.find('=');
    const std::size_t colon = text.rfind(':');
    // Requires a non-empty host and at least one address character between '=' and the port's
    // colon; a colon found only before the '=' fails here too.
    if (equals == std::string::npos || equals == 0 || colon == std::string::npos || colon <= equals + 1)
        return std::nullopt;
    auto port = ParseNumber<int>(text.substr(colon + 1));
    // Ports run from 1 to 65535 inclusive.
    if (!port || *port <= 0 || *port > 65535) return std::nullopt;
    return HostRoute{text.substr(0, equals), text.substr(equals + 1, colon - equals - 1), *port};
}

// "T=STATE": the time is the text before the first '=', the state the text after it, and both
// halves must parse.
std::optional<StateChange> ParseStateChange(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) return std::nullopt;
    auto at = ParseRunTime(text.substr(0, equals));
    auto state = ParseGameState(text.substr(equals + 1));
    if (!at || !state) return std::nullopt;
    return StateChange{*at, *state};
}

// Splits at the first '=', so the file name may itself contain '='; an empty file name after it is
// rejected.
std::optional<Snapshot> ParseSnapshot(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals + 1 == text.size()) return std::nullopt;
    auto at = ParseRunTime(text.substr(0, equals));
    if (!at) return std::nullopt;
    return Snapshot{*at, text.substr(equals + 1)};
}

}  // namespace

// An optional "open+" or "login+" prefix picks the anchor, otherwise the time counts from the
// start; the rest must be a finite, non-negative number of seconds. "open+2.5" gives WindowOpened
// and 2.5, "3" gives Start and 3, and "open+" alone fails on its empty number.
std::optional<RunTime> ParseRunTime(std::string_view text) {
    RunTime time;
    if (text.starts_with("open+")) {
        time.anchor = RunTime::Anchor::WindowOpened;
        // 5 is the length of "open+".
        text.remove_prefix(5);
    } else if (text.starts_with("login+")) {
        time.anchor = RunTime::Anchor::LoggedIn;
        // 6 is the length of "login+".
        text.remove_prefix(6);
    }
    auto seconds = ParseNumber<double>(std::string(text));
    // from_chars accepts "inf" and "nan" for a double; the isfinite test rejects both.
    if (!seconds || *seconds < 0 || !std::isfinite(*seconds)) return std::nullopt;
    time.seconds = *seconds;
    return time;
}

const char* HostUsage() {
    return R"(usage: melvory-host [options] [PLUGIN]
Loads a plugin library the way the game-mod host does and runs its frames
over a small game scene: in a window when a display exists, else headless.

  --plugin PATH          the plugin library (or as the first free argument)
  --data DIR             the host's data folder (default: melvory-data); the
                         plugin's font "../../font.ttf" is DIR/font.ttf, and
                         DejaVu Sans when that file does not exist
  --frames N             stop after N frames
  --seconds S            stop after S seconds (with neither: run until closed;
                         headless: 5 seconds)
  --fps N                frames per second (default 60)
  --state STATE          the game's state at start: menu, match, online,
                         freeplay (default match)
  --state-at T=STATE     switch the game's state at T (repeatable); a time T
                         is S seconds after start, "open+S" seconds after
                         the plugin's window first opened, or "login+S"
                         after the browser stand-in finished authorising
  --until T              stop at T (--frames and --seconds still apply)
  --presence-interval S  the game sets its rich presence every S seconds and
                         on every change of state (default 5)
  --png FILE             write the last frame to FILE as PNG
  --png-every N          also write every Nth frame, as FILE-<frame>.png
  --snapshot T=FILE      write the frame drawn at T to FILE (repeatable)
  --settings             show the host's settings window with the plugin's tab
  --settings-at T        show it from T on
  --headless             draw off-screen even when a display exists
  --size WxH             frame size, 320x240 to 7680x4320 (default 1280x720)
  --route HOST=ADDR:PORT send connections for HOST to ADDR:PORT (repeatable)
  --ca-file FILE         trust the certificates in FILE for HTTPS
  --fake-service         start the built-in fake music service and route both
                         service hosts to it
  --authenticate         authenticate through the plugin's own flow: type the
                         client id and secret into its settings tab, press
                         "Authenticate", and let the browser stand-in follow
                         the authorise page and its redirect
  --client-id ID         what --authenticate types (default with
  --client-secret SECRET --fake-service: the fake's own)
  --click LABEL          click the widget LABEL in the plugin's settings tab
                         (after --authenticate: once the settings page
                         shows, scrolling to it); repeatable, in order.
                         A step of --authenticate or --click not reached in
                         time, or not done when the run ends, is reported
                         and the run exits with code 3
  --fake-delay MS        the fake service holds each now-playing reply MS ms
  --merge-font FILE      merge FILE's glyphs into every font the plugin loads
                         (for scripts its font lacks, such as CJK)
  --help                 this text

Keys in a window: F2 settings window, 1 menu, 2 match, 3 online match,
4 freeplay, Esc quit.
)";
}

// The lambdas capture options and pluginGiven by reference, so each writes its value, even a
// rejected one, before returning; a rejection ends parsing without handing any options out.
HostOptionsResult ParseHostOptions(const std::vector<std::string>& args) {
    HostOptionsResult result;
    HostOptions options;
    bool pluginGiven = false;

    // Options that take a value: each parser returns false on a bad value.
    const std::map<std::string, std::function<bool(const std::string&)>> valued = {
        {"--plugin", [&](const std::string& v) { options.pluginPath = v; pluginGiven = true; return !v.empty(); }},
        {"--data", [&](const std::string& v) { options.dataFolder = v; return !v.empty(); }},
        {"--frames", [&](const std::string& v) { options.frames = ParseNumber<long>(v); return options.frames && *options.frames > 0; }},
        {"--seconds", [&](const std::string& v) { options.seconds = ParseNumber<double>(v); return options.seconds && *options.seconds > 0 && std::isfinite(*options.seconds); }},
        {"--fps", [&](const std::string& v) { auto n = ParseNumber<int>(v); options.fps = n.value_or(0); return n && *n > 0 && *n <= 1000; }},
        {"--state", [&](const std::string& v) { auto s = ParseGameState(v); options.state = s.value_or(GameState::Match); return s.has_value(); }},
        {"--state-at", [&](const std::string& v) { auto c = ParseStateChange(v); if (c) options.stateChanges.push_back(*c); return c.has_value(); }},
        {"--presence-interval", [&](const std::string& v) { auto n = ParseNumber<double>(v); options.presenceInterval = n.value_or(0); return n && *n > 0; }},
        {"--png", [&](const std::string& v) { options.pngPath = v; return !v.empty(); }},
        {"--snapshot", [&](const std::string& v) { auto p = ParseSnapshot(v); if (p) options.snapshots.push_back(*p); return p.has_value(); }},
        {"--settings-at", [&](const std::string& v) { options.settingsAt = ParseRunTime(v); return options.settingsAt.has_value(); }},
        {"--until", [&](const std::string& v) { options.until = ParseRunTime(v); return options.until.has_value(); }},
        {"--png-every", [&](const std::string& v) { auto n = ParseNumber<long>(v); options.pngEvery = n.value_or(0); return n && *n > 0; }},
        {"--size", [&](const std::string& v) {
             // Splits at the first lowercase 'x': "1920x1080" gives 1920 by 1080, while
             // "1920X1080" has no split point and fails. Both bounds are inclusive.
             const std::size_t x = v.find('x');
             if (x == std::string::npos) return false;
             auto w = ParseNumber<int>(v.substr(0, x));
             auto h = ParseNumber<int>(v.substr(x + 1));
             if (!w || !h || *w < 320 || *h < 240 || *w > 7680 || *h > 4320) return false;
             options.width = *w;
             options.height = *h;
             return true;
         }},
        {"--route", [&](const std::string& v) { auto r = ParseRoute(v); if (r) options.routes.push_back(*r); return r.has_value(); }},
        {"--ca-file", [&](const std::string& v) { options.caFile = v; return !v.empty(); }},
        {"--client-id", [&](const std::string& v) { options.clientId = v; return true; }},
        {"--client-secret", [&](const std::string& v) { options.clientSecret = v; return true; }},
        {"--merge-font", [&](const std::string& v) { options.mergeFont = v; return !v.empty(); }},
        {"--click", [&](const std::string& v) { options.clicks.push_back(v); return !v.empty(); }},
        {"--fake-delay", [&](const std::string& v) { auto n = ParseNumber<int>(v); options.fakeReplyDelayMs = n.value_or(-1); return n && *n >= 0 && *n <= 600000; }},
    };
    // Flags take no value, so "--headless=1" does not match here and, matching no valued option
    // either, is reported as unknown.
    const std::map<std::string, bool*> flags = {
        {"--settings", &options.showSettings},   {"--headless", &options.headless},
        {"--fake-service", &options.fakeService}, {"--authenticate", &options.authenticate},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        // Checked before the '=' split, so "--help=x" is an unknown option; an error in an earlier
        // argument is reported instead of the help.
        if (arg == "--help" || arg == "-h") {
            result.help = true;
            return result;
        }
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            if (const std::size_t equals = arg.find('='); equals != std::string::npos) {
                inlineValue = arg.substr(equals + 1);
                arg.resize(equals);
            }
        }
        if (auto flag = flags.find(arg); flag != flags.end() && !inlineValue) {
            *flag->second = true;
            continue;
        }
        if (auto option = valued.find(arg); option != valued.end()) {
            // Without an inline value the next argument is taken as it is, even one starting with
            // "--": "--png --headless" sets the PNG path to "--headless".
            if (!inlineValue && i + 1 >= args.size()) {
                result.error = "option " + arg + " needs a value";
                return result;
            }
            // ++i consumes the value so the loop does not read it again as an argument.
            const std::string value = inlineValue ? *inlineValue : args[++i];
            if (!option->second(value)) {
                result.error = "bad value for " + arg + ": '" + value + "'";
                return result;
            }
            continue;
        }
        // Anything left that starts with "-", including "-" alone and single-dash forms other than
        // "-h"; the message quotes the argument as typed, "=value" included.
        if (arg.rfind("-", 0) == 0) {
            result.error = "unknown option: " + args[i] + " (see --help)";
            return result;
        }
        // A second free argument, or one after --plugin, is an error; a later --plugin instead
        // replaces an earlier path, since its lambda does not look at pluginGiven.
        if (pluginGiven) {
            result.error = "unexpected argument: " + arg;
            return result;
        }
        options.pluginPath = arg;
        pluginGiven = true;
    }
    // The checks from here on need every argument read.
    if (!pluginGiven) {
        result.error = "no plugin library given (see --help)";
        return result;
    }
    // Every Nth frame is written under the --png name, so --png-every cannot stand alone.
    if (options.pngEvery > 0 && options.pngPath.empty()) {
        result.error = "--png-every needs --png FILE";
        return result;
    }
    result.options = std::move(options);
    return result;
}
