/*
 * Tests ParseHostOptions, which turns the host's command-line words into a HostOptions record or a
 * one-line error, and ParseRunTime, which reads the moments a run's actions happen at. A moment is
 * plain seconds from the start, or "open+" or "login+" seconds counted from the window opening or
 * from logging in; negative, non-finite or anchor-only text is refused. A value option takes the
 * next word or, as --fps shows, the text after "=", while a flag given "=value" is an unknown
 * option. The single bare word is the plugin path, and --help alone succeeds with no plugin. Every
 * error is one line naming the option and the refused text.
 */
#include <gtest/gtest.h>

#include "HostOptions.h"

namespace {

TEST(HostOptionsTest, ReadsEveryOption) {
    // One call with every option: values as the next word and, for --fps, joined by "=", bare
    // flags, --click given twice, and the plugin path last.
    const HostOptionsResult r = ParseHostOptions(
        {"--data", "d", "--frames", "30", "--fps=30", "--state", "online", "--state-at", "2.5=menu", "--png", "out.png",
         "--png-every", "10", "--settings", "--headless", "--size", "800x600", "--route",
         "accounts.spotify.com=127.0.0.1:8443", "--ca-file", "ca.pem", "--fake-service", "--authenticate",
         "--client-id", "id", "--client-secret", "s", "--presence-interval", "1", "--snapshot", "open+2=a.png",
         "--settings-at", "login+1.5", "--until", "9", "--click", "Show Album Cover", "--click", "Display Custom Status", "--fake-delay",
         "250", "--merge-font", "cjk.ttf", "plugin.so"});
    // On failure the error text is printed, so the option that was refused shows.
    ASSERT_TRUE(r.options) << r.error;
    const HostOptions& o = *r.options;
    EXPECT_EQ(o.pluginPath, "plugin.so");
    EXPECT_EQ(o.dataFolder, "d");
    EXPECT_EQ(o.frames, 30);
    EXPECT_EQ(o.fps, 30);
    EXPECT_EQ(o.state, GameState::OnlineMatch);
    ASSERT_EQ(o.stateChanges.size(), 1u);
    // A bare "2.5" before the "=" of --state-at is anchored at the run's start.
    EXPECT_EQ(o.stateChanges[0].at, (RunTime{RunTime::Anchor::Start, 2.5}));
    EXPECT_EQ(o.stateChanges[0].state, GameState::Menu);
    EXPECT_EQ(o.pngPath, "out.png");
    EXPECT_EQ(o.pngEvery, 10);
    EXPECT_TRUE(o.showSettings && o.headless && o.fakeService && o.authenticate);
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    ASSERT_EQ(o.routes.size(), 1u);
    EXPECT_EQ(o.routes[0].host, "accounts.spotify.com");
    EXPECT_EQ(o.routes[0].address, "127.0.0.1");
    EXPECT_EQ(o.routes[0].port, 8443);
    EXPECT_EQ(o.caFile, "ca.pem");
    EXPECT_EQ(o.clientId, "id");
    EXPECT_EQ(o.clientSecret, "s");
    EXPECT_EQ(o.presenceInterval, 1.0);
    ASSERT_EQ(o.snapshots.size(), 1u);
    // "open+2=a.png" is split at "=": the moment before it, the file after it.
    EXPECT_EQ(o.snapshots[0].at, (RunTime{RunTime::Anchor::WindowOpened, 2.0}));
    EXPECT_EQ(o.snapshots[0].file, "a.png");
    EXPECT_EQ(o.settingsAt, (RunTime{RunTime::Anchor::LoggedIn, 1.5}));
    EXPECT_EQ(o.until, (RunTime{RunTime::Anchor::Start, 9.0}));
    // Repeated --click keeps every label, in the order given.
    EXPECT_EQ(o.clicks, (std::vector<std::string>{"Show Album Cover", "Display Custom Status"}));
    EXPECT_EQ(o.fakeReplyDelayMs, 250);
    EXPECT_EQ(o.mergeFont, "cjk.ttf");
}

TEST(HostOptionsTest, ReadsMomentsOfTheRun) {
    struct {
        const char* name;
        const char* text;
        std::optional<RunTime> expected;
    } cases[] = {
        {"seconds from start", "2.5", RunTime{RunTime::Anchor::Start, 2.5}},
        {"after the window opened", "open+3", RunTime{RunTime::Anchor::WindowOpened, 3}},
        {"after logging in", "login+0", RunTime{RunTime::Anchor::LoggedIn, 0}},
        {"negative", "-1", std::nullopt},
        {"unknown anchor", "close+1", std::nullopt},
        {"anchor without seconds", "open+", std::nullopt},
        {"not finite", "inf", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseRunTime(c.text), c.expected);
    }
}

TEST(HostOptionsTest, HelpNeedsNoPlugin) {
    const HostOptionsResult r = ParseHostOptions({"--help"});
    EXPECT_TRUE(r.help);
    EXPECT_FALSE(r.options);
}

TEST(HostOptionsTest, TakesTheSizesTheHelpGives) {
    // The usage text and the accepted range are checked together so they cannot drift apart: both
    // bounds are inclusive, and one pixel less or more in either dimension is refused.
    EXPECT_NE(std::string(HostUsage()).find("320x240 to 7680x4320"), std::string::npos);
    struct {
        const char* size;
        bool taken;
    } cases[] = {
        {"320x240", true},  {"7680x4320", true}, {"319x240", false},
        {"320x239", false}, {"7681x4320", false}, {"7680x4321", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // A plugin path is always given, so only the size decides whether options come back.
        EXPECT_EQ(ParseHostOptions({"--size", c.size, "p.so"}).options.has_value(), c.taken);
    }
}

TEST(HostOptionsTest, RejectsBadInputWithOneLine) {
    struct {
        const char* name;
        std::vector<std::string> args;
        const char* expected;
    } cases[] = {
        {"unknown option", {"--colour", "p.so"}, "unknown option: --colour (see --help)"},
        {"no plugin", {"--frames", "3"}, "no plugin library given (see --help)"},
        {"missing value", {"p.so", "--frames"}, "option --frames needs a value"},
        {"zero frames", {"--frames", "0", "p.so"}, "bad value for --frames: '0'"},
        {"frames not a number", {"--frames", "3x", "p.so"}, "bad value for --frames: '3x'"},
        {"unknown state", {"--state", "garage", "p.so"}, "bad value for --state: 'garage'"},
        {"state change without time", {"--state-at", "menu", "p.so"}, "bad value for --state-at: 'menu'"},
        {"route without port", {"--route", "a.example=127.0.0.1", "p.so"},
         "bad value for --route: 'a.example=127.0.0.1'"},
        {"route port out of range", {"--route", "a.example=127.0.0.1:70000", "p.so"},
         "bad value for --route: 'a.example=127.0.0.1:70000'"},
        {"size too small", {"--size", "10x10", "p.so"}, "bad value for --size: '10x10'"},
        {"two plugins", {"a.so", "b.so"}, "unexpected argument: b.so"},
        {"snapshot without file", {"--snapshot", "2=", "p.so"}, "bad value for --snapshot: '2='"},
        {"negative delay", {"--fake-delay", "-1", "p.so"}, "bad value for --fake-delay: '-1'"},
        {"every without png", {"--png-every", "5", "p.so"}, "--png-every needs --png FILE"},
        {"flag with a value", {"--headless=yes", "p.so"}, "unknown option: --headless=yes (see --help)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows include a port of 70000, beyond what a port can hold, and --png-every without
        // --png, a check across two options rather than one value.
        const HostOptionsResult r = ParseHostOptions(c.args);
        // Every row must fail as an error, not as help, and its message must match exactly.
        EXPECT_FALSE(r.options);
        EXPECT_FALSE(r.help);
        EXPECT_EQ(r.error, c.expected);
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

}  // namespace
