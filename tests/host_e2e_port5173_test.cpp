// melvory-host run as a user runs it: headless, against its built-in fake
// service, authenticating through the plugin's own settings tab and loopback
// server. The card is checked in the pictures the host writes.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ChildProcess.h"
#include "TestHost.h"

namespace {

struct Pixel {
    int r, g, b;
    bool operator==(const Pixel&) const = default;
};

class Picture {
public:
    explicit Picture(const std::filesystem::path& path) {
        unsigned char* data = stbi_load(path.c_str(), &width_, &height_, &channels_, 3);
        if (data != nullptr) pixels_.assign(data, data + static_cast<std::size_t>(width_) * height_ * 3);
        stbi_image_free(data);
    }
    bool Loaded() const { return !pixels_.empty(); }
    Pixel At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    int CountInRow(int y, int x0, int x1, Pixel colour) const {
        int n = 0;
        for (int x = x0; x < x1; ++x) n += At(x, y) == colour;
        return n;
    }

private:
    int width_ = 0, height_ = 0, channels_ = 0;
    std::vector<unsigned char> pixels_;
};

// Where the card sits with the default settings: ImGui places a new window at
// (60, 60); the card is 225 by 70 with its background one pixel inside, and
// the progress bar 5 high, 5 above the bottom, from x 65 (no cover).
constexpr Pixel kCardBackground{35, 35, 35};
constexpr Pixel kProgressFill{0, 198, 0};
constexpr int kInsideCardX = 278, kInsideCardY = 64;
constexpr int kProgressRow = 122, kProgressLeft = 65, kProgressRight = 280;

class HostEndToEndTest : public ::testing::Test {
protected:
    // `extra` comes after the defaults, so a later --size or --seconds wins.
    ChildResult Run(std::vector<std::string> extra, int exitCode = 0) {
        // Each run ends a few seconds after its event; --seconds only bounds a
        // run whose event never comes.
        std::vector<std::string> args = {"--headless", "--fake-service", "--authenticate", "--fps", "30",
                                         "--presence-interval", "1", "--seconds", "60", "--size", "960x540",
                                         "--data", Data().string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(MELVORY_PLUGIN_PATH);
        ChildResult r = RunChild(MELVORY_HOST_PATH, args,
                                 {{"SDL_VIDEODRIVER", "dummy"}, {"XDG_DATA_HOME", (host.Root() / "xdg").string()}},
                                 host.Root() / "run");
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, exitCode) << r.out << r.err;
        return r;
    }
    std::filesystem::path Data() const { return host.Root() / "data"; }
    std::filesystem::path Shot(const char* name) const { return host.Root() / name; }

    static bool HasLine(const ChildResult& r, const std::string& line) {
        const auto lines = r.OutLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Index of the first line that starts with `prefix`, -1 when none does.
    static std::ptrdiff_t LineIndex(const ChildResult& r, const std::string& prefix) {
        const auto lines = r.OutLines();
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    static std::ptrdiff_t LastLineIndex(const ChildResult& r, const std::string& line) {
        const auto lines = r.OutLines();
        const auto it = std::find(lines.rbegin(), lines.rend(), line);
        return it == lines.rend() ? -1 : static_cast<std::ptrdiff_t>(lines.rend() - it) - 1;
    }

    TestHost host;  // only for its temporary folder
};

TEST_F(HostEndToEndTest, CardShowsThePlaylistsFirstTrackWithAGrowingProgressBar) {
    // Pictures at moments after the window opened: a busy machine draws
    // fewer frames, but each moment still gets the first frame past it.
    const ChildResult r = Run({"--snapshot", "open+1.5=" + Shot("early.png").string(), "--snapshot",
                               "open+4=" + Shot("late.png").string(), "--until", "open+4"});
    EXPECT_TRUE(HasLine(r, "window: Melvory opened")) << r.out;

    const Picture early(Shot("early.png"));
    const Picture late(Shot("late.png"));
    ASSERT_TRUE(early.Loaded() && late.Loaded()) << r.out;
    EXPECT_EQ(early.At(kInsideCardX, kInsideCardY), kCardBackground);
    EXPECT_EQ(late.At(kInsideCardX, kInsideCardY), kCardBackground);
    const int earlyFill = early.CountInRow(kProgressRow, kProgressLeft, kProgressRight, kProgressFill);
    const int lateFill = late.CountInRow(kProgressRow, kProgressLeft, kProgressRight, kProgressFill);
    // The bar glides up from empty, then follows the track: "Golden Hour"
    // starts 61 s into its 214 s, more than a quarter filled.
    EXPECT_GT(earlyFill, 0);
    EXPECT_GT(lateFill, earlyFill);
    EXPECT_GT(lateFill, 50);
}

TEST_F(HostEndToEndTest, GameReceivesTheTrackAsItsPresenceText) {
    const ChildResult r = Run({"--until", "open+3", "--click", "Display Custom Status"});
    EXPECT_TRUE(HasLine(r, "presence: Exhibition 2:41 [1-0]")) << r.out;
    EXPECT_TRUE(HasLine(r, "presence: LT: Golden Hour by Ava Stone")) << r.out;
    for (const std::string& line : r.OutLines()) EXPECT_EQ(line.find("presence: error"), std::string::npos) << line;
}

TEST_F(HostEndToEndTest, SettingsFileKeepsTheSecretsProtected) {
    const ChildResult r = Run({"--until", "open+1"});
    std::ifstream in(Data() / "Melvory" / "LatestSave.json");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << r.out;
    // The fake service's client secret, as typed into the settings tab.
    EXPECT_EQ(text.str().find("c0ffee00d15ea5e5ba5eba11deadbeef"), std::string::npos);
    const auto document = nlohmann::json::parse(text.str());
    const auto& auth = document["Auth"];
    EXPECT_EQ(auth["ClientId"], "5f1e2d3c4b5a69788796a5b4c3d2e1f0");
    for (const char* key : {"ClientSecret", "AccessToken", "RefreshToken"}) {
        SCOPED_TRACE(key);
        const std::string value = auth[key].get<std::string>();
        EXPECT_EQ(value.rfind("!protected:", 0), 0u);
        EXPECT_GT(value.size(), std::string("!protected:").size());
    }
}

TEST_F(HostEndToEndTest, ARunEndingBeforeAStepOfTheSettingsTabNamesItAndFails) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* label;
    } cases[] = {
        // The wait for a click is ten seconds; the run ends before it.
        {"a label the page does not have", {"--click", "No Such Widget", "--until", "login+2"}, "No Such Widget"},
        {"the login's typing", {"--frames", "1"}, "Client Id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(host.Root() / "xdg");
        std::filesystem::remove_all(Data());
        const ChildResult r = Run(c.args, 3);
        EXPECT_TRUE(HasLine(r, std::string("host: could not reach \"") + c.label +
                                   "\" in the settings tab before the run ended"))
            << r.out;
    }
}

TEST_F(HostEndToEndTest, ScrollsToDisconnectSpotifyBelowTheVisiblePart) {
    // At the default size the button lies below the visible part of the tab.
    const ChildResult r = Run({"--size", "1280x720", "--click", "Disconnect Spotify", "--until", "login+4"});
    for (const std::string& line : r.OutLines()) EXPECT_EQ(line.find("could not"), std::string::npos) << line;
    std::ifstream in(Data() / "Melvory" / "LatestSave.json");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_FALSE(text.str().empty()) << r.out;
    const auto document = nlohmann::json::parse(text.str());
    const auto& auth = document["Auth"];
    // Disconnecting drops the tokens: the save after it protects empty values.
    EXPECT_EQ(auth["AccessToken"], "!protected:") << r.out;
    EXPECT_EQ(auth["RefreshToken"], "!protected:");
}

// Frames down to the smallest the host takes: the settings window stays on,
// so the login reaches "Authenticate" and the click the bottom of the page.
class HostFrameSizeTest : public HostEndToEndTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostFrameSizeTest, AuthenticatesAndReachesTheBottomOfTheSettingsTab) {
    const ChildResult r = Run({"--size", GetParam(), "--click", "Disconnect Spotify", "--until", "login+4"});
    EXPECT_TRUE(HasLine(r, "browser: 200 http://127.0.0.1:5173/callback")) << r.out;
    for (const std::string& line : r.OutLines()) EXPECT_EQ(line.find("could not"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Sizes, HostFrameSizeTest, ::testing::Values("320x240", "320x720", "400x480", "960x540"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(HostEndToEndTest, ExitsCleanlyWithARequestInFlight) {
    // Every now-playing reply takes far longer than the run.
    const ChildResult r = Run({"--until", "login+3", "--fake-delay", "60000"});
    // Polls do not wait for each other: one or more are still out.
    const std::ptrdiff_t cancelling = LineIndex(r, "host: cancelling ");
    EXPECT_GE(cancelling, 0) << r.out;
    // The plugin saved its settings at unload, before the requests were cancelled.
    const std::ptrdiff_t unloadSave = LastLineIndex(r, "[Melvory/Info]: Saved Settings!");
    EXPECT_GE(unloadSave, 0);
    EXPECT_LT(unloadSave, cancelling);
}

TEST_F(HostEndToEndTest, ClosesTheCardWhenTheGameGoesToTheMenu) {
    const ChildResult r = Run({"--snapshot", "open+1=" + Shot("match.png").string(), "--state-at", "open+2=menu",
                               "--until", "open+4", "--png", Shot("menu.png").string()});
    const std::ptrdiff_t opened = LineIndex(r, "window: Melvory opened");
    const std::ptrdiff_t menu = LineIndex(r, "game: menu");
    const std::ptrdiff_t closed = LineIndex(r, "window: Melvory closed");
    ASSERT_GE(opened, 0) << r.out;
    EXPECT_LT(opened, menu);
    EXPECT_LT(menu, closed);
    EXPECT_TRUE(HasLine(r, "presence: In Main Menu")) << r.out;
    // The card was there during the match, and is gone in the menu's last frame.
    const Picture before(Shot("match.png"));
    const Picture after(Shot("menu.png"));
    ASSERT_TRUE(before.Loaded() && after.Loaded());
    EXPECT_EQ(before.At(kInsideCardX, kInsideCardY), kCardBackground);
    EXPECT_NE(after.At(kInsideCardX, kInsideCardY), kCardBackground);
}

}  // namespace
