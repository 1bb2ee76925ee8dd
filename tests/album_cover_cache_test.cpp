/*
 * Tests the album-cover path: CoverFileName turns a cover URL into the name of its cache file, and
 * UpdateAlbumCoverTexture, called once per frame, either loads a file already in the cache, starts
 * at most one download through the host, or takes over a download that has finished. The fixture
 * builds a plugin with fresh wrappers and switches the compact cover on through the global
 * overlaySettings, which the plugin reads on each call. Downloads are recorded by TestHost and
 * finished only when a test calls CompleteNext, and retry waits run on ManualClock. Each step of a
 * test therefore happens in a known order.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ImageBytes.h"
#include "Logging.h"
#include "ManualClock.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "overlay/CoverFileName.h"
#include "spotify/SpotifyAPI.h"

namespace {

// Each case pairs a URL with its 64-bit hash and with the file name, which is "cover_", then the
// hash in decimal, then ".jpg", so the hash and the name are checked separately.
TEST(CoverFileNameTest, IsTheDecimalFnv1a64OfTheUrlBytes) {
    struct {
        const char* name;
        std::string url;
        std::uint64_t hash;
        const wchar_t* file;
    } cases[] = {
        // Reference values of 64-bit FNV-1a.
        {"empty text is the offset basis", "", 0xcbf29ce484222325ull, L"cover_14695981039346656037.jpg"},
        {"one byte", "a", 0xaf63dc4c8601ec8cull, L"cover_12638187200555641996.jpg"},
        {"several bytes", "foobar", 0x85944171f73967e8ull, L"cover_9625390261332436968.jpg"},
        {"bytes above 0x7F count unsigned", "\xc3\xa9", 775207407765167617ull, L"cover_775207407765167617.jpg"},
    };
    // SCOPED_TRACE puts the case name on any failure, so the loop shows which input broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Fnv1a64(c.url), c.hash);
        EXPECT_EQ(CoverFileName(c.url), c.file);
    }
    // URLs that differ only in their query must name different files, or one cover's cached file
    // would be shown for another URL.
    EXPECT_NE(CoverFileName("https://i.example/x.jpg?a=1"), CoverFileName("https://i.example/x.jpg?a=2"));
}

// The contents behind these URLs are never fetched: each test answers the recorded download
// itself.
constexpr const char* kUrlA = "https://i.example/cover-a";
constexpr const char* kUrlB = "https://i.example/cover-b";

class AlbumCoverCacheTest : public ::testing::Test {
protected:
    // overlaySettings is global, so it is reset to its defaults before the cover is switched on.
    // The global cvar manager points at this plugin's manager, so that its log lines reach the
    // host.
    void SetUp() override {
        overlaySettings = OverlaySettings{};
        overlaySettings.compactShowAlbumCover = true;
        plugin = std::make_shared<Melvory>();
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        plugin->spotify = std::make_shared<SpotifyAPI>();
        globalCvarManager = plugin->cvarManager;
    }
    // Pending completions are destroyed without being called before the plugin goes. The globals
    // are reset so that the next test starts from defaults.
    void TearDown() override {
        host.DropPending();
        plugin.reset();
        globalCvarManager.reset();
        overlaySettings = OverlaySettings{};
    }

    // The URL is written under dataMutex, the lock that guards the API's data.
    void SetUrl(const std::string& url) {
        std::scoped_lock lock(plugin->spotify->dataMutex);
        plugin->spotify->albumCoverUrl = url;
    }
    // The data folder, then "Melvory/cache", then the hashed name: the same path the download test
    // expects as the download target.
    std::filesystem::path CacheFile(const std::string& url) {
        return host.DataFolder() / "Melvory" / "cache" / CoverFileName(url);
    }
    // Counts every recorded request, whether it has been completed or not.
    std::size_t Requests() { return host.HttpCalls().size(); }
    // Shown needs both an image object and a successful ImGui load. An image made from a reply
    // that is not an image exists but is not shown.
    bool Shown() { return plugin->albumCover && plugin->albumCover->IsLoadedForImGui(); }

    TestHost host;
    ManualClock clock;
    std::shared_ptr<Melvory> plugin;
};

// A file already at the cache path is loaded at once, so no download is started and the download
// flag stays clear.
TEST_F(AlbumCoverCacheTest, UsesACachedFileWithoutARequest) {
    WriteFile(CacheFile(kUrlA), PngBytes());
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Requests(), 0u);
    EXPECT_FALSE(plugin->coverDownloading);
}

// The first call creates the cache folder and starts a bare download, with no verb, headers or
// body, into the cache file. The finished file is only taken up by the next call, that is, on the
// next frame.
TEST_F(AlbumCoverCacheTest, DownloadsAMissingCoverIntoTheCacheAndShowsItNextFrame) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    const std::vector<TestHost::HttpCall> calls = host.HttpCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].download);
    EXPECT_EQ(calls[0].request.url, kUrlA);
    EXPECT_TRUE(calls[0].request.verb.empty());
    EXPECT_TRUE(calls[0].request.headers.empty());
    EXPECT_TRUE(calls[0].request.body.empty());
    EXPECT_EQ(std::filesystem::path(calls[0].path), CacheFile(kUrlA));
    EXPECT_TRUE(std::filesystem::is_directory(CacheFile(kUrlA).parent_path()));

    plugin->UpdateAlbumCoverTexture();  // one download at a time
    EXPECT_EQ(Requests(), 1u);
    EXPECT_FALSE(Shown());

    // With status 200 the host writes the body into the target file, and the following update
    // loads it.
    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());
    plugin->UpdateAlbumCoverTexture();
    EXPECT_EQ(Requests(), 1u);
}

// displayedCoverUrl follows the new URL at once, but B's download must wait until A's has
// finished. When A's completion arrives it no longer matches the displayed URL, so it is not
// shown, yet the file stays in the cache. Going back to A then loads that file without a request,
// even though B's completion arrives in between.
TEST_F(AlbumCoverCacheTest, AUrlChangedMidDownloadIgnoresTheStaleFileAndKeepsItForLater) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    SetUrl(kUrlB);
    plugin->UpdateAlbumCoverTexture();
    EXPECT_EQ(plugin->displayedCoverUrl, kUrlB);
    EXPECT_EQ(Requests(), 1u);  // B waits for A's download

    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    EXPECT_FALSE(plugin->albumCover);  // A's file is not shown for B
    ASSERT_EQ(Requests(), 2u);         // and B's attempt starts in the same call
    EXPECT_EQ(host.HttpCalls()[1].request.url, kUrlB);
    EXPECT_TRUE(std::filesystem::exists(CacheFile(kUrlA)));

    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(200, PngBytes());  // B's, now stale
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());  // A from the cache
    EXPECT_EQ(Requests(), 2u);
}

// The 5 s wait is measured on ManualClock. A hundred frames and 4999 ms later there is still no
// retry, and 1 ms more lets the next call ask again. Only the warning is logged, because a
// successful download logs nothing.
TEST_F(AlbumCoverCacheTest, AFailedCoverIsAskedForAgainOnlyAfterFiveSeconds) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(404, "");
    EXPECT_TRUE(host.HasLog("[Melvory/Warning]: Failed to download album cover. HTTP 404"));

    for (int frame = 0; frame < 100; ++frame) plugin->UpdateAlbumCoverTexture();
    clock.AdvanceMs(4999);
    plugin->UpdateAlbumCoverTexture();
    EXPECT_EQ(Requests(), 1u);

    clock.AdvanceMs(1);
    plugin->UpdateAlbumCoverTexture();
    ASSERT_EQ(Requests(), 2u);
    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());
    EXPECT_EQ(host.Logs().size(), 1u);
}

// The wait after a failure belongs to the URL that failed, so a different URL is asked for on the
// next call. Status 0, meaning no answer, is logged like any other status.
TEST_F(AlbumCoverCacheTest, ANewUrlIsRequestedAtOnceAfterAFailure) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(0, "");  // no answer at all
    EXPECT_TRUE(host.HasLog("[Melvory/Warning]: Failed to download album cover. HTTP 0"));
    SetUrl(kUrlB);
    plugin->UpdateAlbumCoverTexture();
    ASSERT_EQ(Requests(), 2u);
    EXPECT_EQ(host.HttpCalls()[1].request.url, kUrlB);
}

// Switching the cover off clears the image, the displayed URL and both flags. Switching it on
// again finds the file the download left in the cache, so no second request is sent.
TEST_F(AlbumCoverCacheTest, SwitchingTheCoverOffForgetsItAndOnAgainReadsTheCache) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    ASSERT_TRUE(Shown());

    overlaySettings.compactShowAlbumCover = false;
    plugin->UpdateAlbumCoverTexture();
    EXPECT_FALSE(plugin->albumCover);
    EXPECT_TRUE(plugin->displayedCoverUrl.empty());
    EXPECT_FALSE(plugin->coverDownloading);
    EXPECT_FALSE(plugin->coverReady);

    overlaySettings.compactShowAlbumCover = true;
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Requests(), 1u);
}

// Switching off clears coverDownloading, so switching on again sends a second request for the same
// file. CompleteNext finishes the older one, and that is enough for the cover to be shown.
TEST_F(AlbumCoverCacheTest, SwitchingOffMidDownloadAllowsASecondRequestForTheSameFile) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    overlaySettings.compactShowAlbumCover = false;
    plugin->UpdateAlbumCoverTexture();
    overlaySettings.compactShowAlbumCover = true;
    plugin->UpdateAlbumCoverTexture();
    EXPECT_EQ(Requests(), 2u);
    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());
}

// An empty URL drops the image just as switching the cover off does. When the URL comes back, its
// cached file is read and nothing is requested.
TEST_F(AlbumCoverCacheTest, AnEmptiedUrlDropsTheImageAndItsReturnReadsTheCache) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    ASSERT_TRUE(Shown());

    SetUrl("");
    plugin->UpdateAlbumCoverTexture();
    EXPECT_FALSE(plugin->albumCover);
    EXPECT_TRUE(plugin->displayedCoverUrl.empty());

    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    EXPECT_TRUE(Shown());
    EXPECT_EQ(Requests(), 1u);
}

// The HTML body is written to the cache file and an image object is made from it, but that image
// never loads for ImGui. The same URL is not asked for again.
TEST_F(AlbumCoverCacheTest, AReplyThatIsNotAnImageIsHeldButNeverShown) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(200, "<html>not an image</html>");
    plugin->UpdateAlbumCoverTexture();
    plugin->UpdateAlbumCoverTexture();
    ASSERT_TRUE(plugin->albumCover);
    EXPECT_FALSE(plugin->albumCover->IsLoadedForImGui());
    EXPECT_EQ(Requests(), 1u);
}

// A plain file sitting where the Melvory folder belongs makes the cache folder impossible to
// create. The first call logs one error and sends nothing, and later calls neither retry nor log
// again. Switching the cover off and on allows exactly one new attempt, which logs the second
// error.
TEST_F(AlbumCoverCacheTest, ACacheFolderThatCannotBeMadeStopsAttemptsUntilTheCoverIsSwitchedOff) {
    WriteFile(host.DataFolder() / "Melvory", "a file where the folder belongs");
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    plugin->UpdateAlbumCoverTexture();
    EXPECT_EQ(Requests(), 0u);
    ASSERT_EQ(host.Logs().size(), 1u);
    EXPECT_EQ(host.Logs()[0].rfind("[Melvory/Error]: ", 0), 0u);

    overlaySettings.compactShowAlbumCover = false;
    plugin->UpdateAlbumCoverTexture();
    overlaySettings.compactShowAlbumCover = true;
    plugin->UpdateAlbumCoverTexture();
    EXPECT_EQ(host.Logs().size(), 2u);
}

// The completion is called after the plugin has been destroyed, and it must log nothing.
TEST_F(AlbumCoverCacheTest, ADownloadFinishingAfterThePluginIsGoneTouchesNothing) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    plugin.reset();
    host.CompleteNext(200, PngBytes());
    EXPECT_TRUE(host.Logs().empty());
}

// A hand-over nobody took is set by hand so that unload can be checked to keep it while it clears
// the image, the displayed URL and both flags.
TEST_F(AlbumCoverCacheTest, UnloadDropsTheImageAndBothFlagsButKeepsThePendingHandOver) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    host.CompleteNext(200, PngBytes());
    plugin->UpdateAlbumCoverTexture();
    ASSERT_TRUE(Shown());
    plugin->pendingCoverUrl = kUrlB;  // a hand-over nobody took

    plugin->onUnload();
    EXPECT_FALSE(plugin->albumCover);
    EXPECT_TRUE(plugin->displayedCoverUrl.empty());
    EXPECT_FALSE(plugin->coverDownloading);
    EXPECT_FALSE(plugin->coverReady);
    EXPECT_EQ(plugin->pendingCoverUrl, kUrlB);
}

// coverMutex guards the pending URL and path, and coverReady is set after them, as a finished
// download would set it. With an empty path the update clears coverReady but makes no image.
TEST_F(AlbumCoverCacheTest, AHandOverWithoutAPathLoadsNothing) {
    SetUrl(kUrlA);
    plugin->UpdateAlbumCoverTexture();
    {
        std::scoped_lock lock(plugin->coverMutex);
        plugin->pendingCoverUrl = kUrlA;
        plugin->pendingCoverPath.clear();
    }
    plugin->coverReady = true;
    plugin->UpdateAlbumCoverTexture();
    EXPECT_FALSE(plugin->albumCover) << "no image is made for an empty path";
    EXPECT_FALSE(plugin->coverReady);
}

}  // namespace

