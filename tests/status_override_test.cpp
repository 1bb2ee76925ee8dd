/*
 * Tests how a rich-presence call is rewritten to show the current track. The first two tests cover
 * the text and its UTF-8 to UTF-16 conversion directly. The fixture tests build a StatusImpl with
 * a fake game wrapper and call ApplyStatus, which installs hooks on the host. Each PresenceCall is
 * then sent through TestHost, and the text the game function receives is captured. Afterwards the
 * tests check that the post-hook restores or empties the record and frees only the buffer its own
 * pre-hook made, including when the switch changes mid-call or calls are nested.
 */
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "EngineWideString.h"
#include "StatusImpl.h"
#include "StatusText.h"
#include "TestHost.h"
#include "Utf16.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "spotify/SpotifyAPI.h"

namespace {

// The hooked game function; HookCount and CallGameFunction look hooks up by this exact name.
constexpr const char* kEvent = "Function OnlineSubsystemEOS.OnlinePlayerInterfaceEOS.SetRichPresence";

// The long form is "LT: " plus the title, " by " and the artists, counted in bytes. It is used
// only if it fits in 30 bytes, so title and artists may share 22 bytes: 11+11 gives exactly 30,
// while 12+11 gives 31 and falls back to "LT: " plus the title alone, however long that is.
TEST(StatusTextTest, KeepsTheFullTextUpToThirtyBytes) {
    struct {
        const char* name;
        std::string title;
        std::string artists;
        std::string expected;
    } cases[] = {
        {"22 bytes together: exactly 30", "Eleven Char", "Eleven Char", "LT: Eleven Char by Eleven Char"},
        {"23 bytes together: short form", "Twelve Chars", "Eleven Char", "LT: Twelve Chars"},
        {"Not Playing is written whole", "Not Playing", "Not Playing", "LT: Not Playing by Not Playing"},
        {"Auth Required is shortened", "Auth Required", "Missing refresh token", "LT: Auth Required"},
        {"Bad OAuth request is shortened", "Bad OAuth request", "Code: 401", "LT: Bad OAuth request"},
        {"Rate Limited fits", "Rate Limited", "Code: 429", "LT: Rate Limited by Code: 429"},
        {"empty title, long artists", "", "Twenty-three bytes long", "LT: "},
        {"long title is not cut further", "A title of well over twenty-six bytes", "X",
         "LT: A title of well over twenty-six bytes"},
        {"counted in bytes, not characters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "abcdefghijk",
         "LT: \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"ends at the first zero byte", std::string("Ti\0tle", 6), "A", "LT: Ti"},
    };
    // SCOPED_TRACE labels any failure with the case name, since every case runs in one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildStatusText(c.title, c.artists), c.expected);
    }
}

// Each malformed sequence becomes one U+FFFD, and decoding resumes at the byte that broke the
// sequence rather than skipping past it.
TEST(Utf8ToUtf16Test, DecodesAndReplacesMalformedSequences) {
    struct {
        const char* name;
        std::string utf8;
        std::u16string expected;
    } cases[] = {
        {"ASCII", "LT: abc", u"LT: abc"},
        {"Latin", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"CJK", "\xE5\xA4\x9C\xE3\x81\xAB", u"\u591C\u306B"},
        {"emoji is a surrogate pair", "\xF0\x9F\x8E\xB5", u"\xD83C\xDFB5"},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence resumes at the next byte", "\xE5\xA4z", u"\uFFFDz"},
        {"sequence cut at the end", "ab\xF0\x9F", u"ab\uFFFD"},
        {"overlong encoding", "\xC0\xAF", u"\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected);
    }
}

// A rich-presence call as the game makes it: its own text in a record at
// byte offset 8 of the parameter block.
struct PresenceCall {
    alignas(8) unsigned char block[32] = {};
    // The game's own UTF-16 text, which the record points into. Tests compare against it to prove
    // its buffer is never written.
    std::u16string gameText = u"In a match";
    EngineWideString gameRecord{};

    PresenceCall() {
        // Count and capacity both include the terminator, so "In a match" (10 units) gives 11.
        gameRecord = EngineWideString{gameText.data(), static_cast<std::int32_t>(gameText.size() + 1),
                                      static_cast<std::int32_t>(gameText.size() + 1)};
        // memcpy rather than a cast, because the block is raw bytes and the record sits at a byte
        // offset.
        std::memcpy(block + kPresenceTextOffset, &gameRecord, sizeof gameRecord);
    }
    // Reads the record back out of the block as it stands after the hooks have run.
    EngineWideString Record() const {
        EngineWideString r;
        std::memcpy(&r, block + kPresenceTextOffset, sizeof r);
        return r;
    }
};

// SetUp installs the hooks once per test. Each test then changes only the SpotifyAPI fields the
// hooks read.
class StatusImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        spotify = std::make_shared<SpotifyAPI>();
        status = std::make_shared<StatusImpl>(std::make_shared<GameWrapper>(), spotify);
        status->ApplyStatus();
    }
    // Writes under dataMutex because the hooks read these fields under the same lock.
    void SetTrack(const std::string& title, const std::string& artists, bool local = false, bool display = true) {
        std::scoped_lock lock(spotify->dataMutex);
        spotify->trackTitle = title;
        spotify->artists = artists;
        spotify->isLocal = local;
        spotify->displayCustomStatus = display;
    }
    // Runs the call and returns the text the game function saw.
    std::u16string Call(PresenceCall& call, const std::function<void()>& duringCall = {}) {
        std::u16string seen;
        // The callback runs between the pre-hook and the post-hook, so it sees the record as the
        // game function would.
        host.CallGameFunction(kEvent, call.block, [&](void* params) {
            EngineWideString r;
            std::memcpy(&r, static_cast<char*>(params) + kPresenceTextOffset, sizeof r);
            // count includes the terminator, so the last unit is dropped from the captured text
            // and checked separately below.
            seen.assign(r.data, r.data + r.count - 1);
            EXPECT_EQ(r.data[r.count - 1], u'\0');
            EXPECT_EQ(r.count, r.capacity);
            if (duringCall) duringCall();
        });
        return seen;
    }

    TestHost host;
    std::shared_ptr<SpotifyAPI> spotify;
    std::shared_ptr<StatusImpl> status;
};

TEST_F(StatusImplTest, HooksBeforeAndAfterTheCall) {
    EXPECT_EQ(host.HookCount(kEvent, false), 1u);
    EXPECT_EQ(host.HookCount(kEvent, true), 1u);
}

TEST_F(StatusImplTest, GameReceivesTheTrackDecodedFromUtf8) {
    struct {
        const char* name;
        std::string title;
        std::string artists;
        std::u16string expected;
    } cases[] = {
        {"Latin", "Caf\xC3\xA9", "Zo\xC3\xA9", u"LT: Caf\u00E9 by Zo\u00E9"},
        {"CJK", "\xE5\xA4\x9C\xE3\x81\xAB\xE9\xA7\x86\xE3\x81\x91\xE3\x82\x8B", "YOASOBI",
         u"LT: \u591C\u306B\u99C6\u3051\u308B by YOASOBI"},
        {"emoji", "Song \xF0\x9F\x8E\xB5", "Band", u"LT: Song \xD83C\xDFB5 by Band"},
        {"malformed bytes", "Bad\xFF", "Band", u"LT: Bad\uFFFD by Band"},
        // 31 bytes of UTF-8 but 30 UTF-16 units: the bytes decide.
        {"counted in bytes, not units", "Caf\xC3\xA9", "Eighteen bytes ok!", u"LT: Caf\u00E9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTrack(c.title, c.artists);
        PresenceCall call;
        EXPECT_EQ(Call(call), c.expected);
        // After an injected call, the record is zeroed and injectedStatus is empty, so no buffer
        // is left behind or still owned.
        EXPECT_EQ(call.Record().data, nullptr) << "the post-hook empties the record";
        EXPECT_EQ(call.Record().count, 0);
        EXPECT_EQ(call.Record().capacity, 0);
        EXPECT_EQ(status->injectedStatus.data, nullptr);
        EXPECT_EQ(call.gameText, u"In a match") << "the game's own buffer is never written";
    }
}

// A local track or a cleared display switch means neither hook touches the record. The game's
// pointer and its count of 11 survive the call.
TEST_F(StatusImplTest, LeavesTheGamesTextAloneWhenOffOrLocal) {
    struct {
        const char* name;
        bool local;
        bool display;
    } cases[] = {{"local track", true, true}, {"switch off", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTrack("Title", "Artist", c.local, c.display);
        PresenceCall call;
        EXPECT_EQ(Call(call), u"In a match");
        EXPECT_EQ(call.Record().data, call.gameText.data()) << "the post-hook leaves the game's record";
        EXPECT_EQ(call.Record().count, 11);
    }
}

// The mid-call callback flips the switch between the hooks. The post-hook still frees a buffer its
// pre-hook made, and frees nothing when its pre-hook made none.
TEST_F(StatusImplTest, PostHookDecidesByWhatItsPreHookDid) {
    SetTrack("Title", "Artist");
    PresenceCall turnedOff;
    EXPECT_EQ(Call(turnedOff, [&] { SetTrack("Title", "Artist", false, false); }), u"LT: Title by Artist");
    EXPECT_EQ(turnedOff.Record().data, nullptr) << "still freed after the switch went off mid-call";

    PresenceCall turnedOn;
    EXPECT_EQ(Call(turnedOn, [&] { SetTrack("Title", "Artist", false, true); }), u"In a match");
    EXPECT_EQ(turnedOn.Record().data, turnedOn.gameText.data()) << "nothing of ours to free";
}

// Each post-hook frees its own call's buffer and no other (a leak or a double
// free here is what LeakSanitizer and AddressSanitizer report).
TEST_F(StatusImplTest, NestedCallsEachFreeTheirOwnBuffer) {
    // In the "same block" cases, the inner call receives the block the outer pre-hook already
    // rewrote. With display off, the inner call passes the outer text through unchanged.
    struct {
        const char* name;
        bool sameBlock;
        bool innerDisplay;
        std::u16string innerSees;
    } cases[] = {
        {"another block", false, true, u"LT: Inner by B"},
        {"the same block", true, true, u"LT: Inner by B"},
        {"the same block, inner call left alone", true, false, u"LT: Outer by A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTrack("Outer", "A");
        PresenceCall outer;
        PresenceCall other;
        // Binding a reference lets one loop cover both a separate block and reuse of the outer
        // block.
        PresenceCall& inner = c.sameBlock ? outer : other;
        std::u16string afterInner;
        const std::u16string outerText = Call(outer, [&] {
            SetTrack("Inner", "B", false, c.innerDisplay);
            EXPECT_EQ(Call(inner), c.innerSees);
            const EngineWideString back = outer.Record();
            // ASSERT ends only this lambda on failure, so the outer call still returns and its
            // post-hook still runs.
            ASSERT_NE(back.data, nullptr) << "the inner post-hook leaves the outer call's buffer";
            afterInner.assign(back.data, back.data + back.count - 1);
        });
        EXPECT_EQ(outerText, u"LT: Outer by A");
        EXPECT_EQ(afterInner, u"LT: Outer by A") << "the outer call runs on with its own text";
        EXPECT_EQ(outer.Record().data, nullptr);
        EXPECT_EQ(inner.Record().data, nullptr);
        EXPECT_EQ(status->injectedStatus.data, nullptr);
    }
}

// With no parameter block, the hooks must return without creating a buffer.
TEST_F(StatusImplTest, NullParameterBlockDoesNothing) {
    SetTrack("Title", "Artist");
    host.CallGameFunction(kEvent, nullptr);
    EXPECT_EQ(status->injectedStatus.data, nullptr);
}

// Given a null GameWrapper, ApplyStatus registers neither hook for the event.
TEST(StatusImplWithoutGameTest, InstallsNoHookWithoutAGameWrapper) {
    TestHost host;
    auto status = std::make_shared<StatusImpl>(nullptr, std::make_shared<SpotifyAPI>());
    status->ApplyStatus();
    EXPECT_EQ(host.HookCount(kEvent, false), 0u);
    EXPECT_EQ(host.HookCount(kEvent, true), 0u);
}

}  // namespace
