/*
 * Tests CallRichPresence, which plays the game's rich presence call on a text: hooks get the
 * parameter block in a pre and a post pass, then the host reports the text the game received and
 * whether the game's own text, the rest of the block and the record a hook put in were left as
 * expected. The record sits at kRichPresenceTextOffset as a GameString and is copied in and out
 * byte by byte, since the block is raw memory. The tests show a pre hook's record is what the game
 * reads, that reading stops at the record's stated count, and that a post hook which does not put
 * back an empty record is reported. Utf16ToUtf8 is checked on one- to four-byte sequences and a
 * lone surrogate.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "GameString.h"
#include "RichPresenceCall.h"

namespace {

// Copies the record out of the block at its offset with memcpy, as the block is a char buffer and
// not a GameString object.
GameString Record(void* params) {
    GameString record;
    std::memcpy(&record, static_cast<char*>(params) + kRichPresenceTextOffset, sizeof record);
    return record;
}

void SetRecord(void* params, const GameString& record) {
    std::memcpy(static_cast<char*>(params) + kRichPresenceTextOffset, &record, sizeof record);
}

TEST(RichPresenceCallTest, WithoutHooksTheGameReadsItsOwnText) {
    const RichPresenceResult r = CallRichPresence(u"In Main Menu", [](bool, void*) {});
    EXPECT_EQ(r.received, u"In Main Menu");
    EXPECT_TRUE(r.gameTextIntact && r.blockIntact && r.recordReleased);
}

TEST(RichPresenceCallTest, TheGameReadsWhatThePreHookWrote) {
    // Static so the text outlives the call that reads it; the count of 9 covers the 8 units of
    // "LT: Song" plus the terminator.
    static char16_t mine[] = u"LT: Song";
    std::vector<std::string> order;
    const RichPresenceResult r = CallRichPresence(u"Freeplay", [&](bool post, void* params) {
        order.push_back(post ? "post" : "pre");
        if (!post) {
            EXPECT_EQ(std::u16string(Record(params).data), u"Freeplay");
            SetRecord(params, GameString{mine, 9, 9});
        } else {
            // The post pass clears the record, which is what lets recordReleased stay true.
            SetRecord(params, GameString{});
        }
    });
    EXPECT_EQ(r.received, u"LT: Song");
    EXPECT_EQ(order, (std::vector<std::string>{"pre", "post"}));
    EXPECT_TRUE(r.gameTextIntact && r.blockIntact && r.recordReleased);
}

TEST(RichPresenceCallTest, ReportsHooksThatBreakTheGamesMemory) {
    const RichPresenceResult scribbled =
        CallRichPresence(u"Freeplay", [](bool post, void* params) { if (!post) Record(params).data[0] = u'X'; });
    EXPECT_FALSE(scribbled.gameTextIntact);

    const RichPresenceResult outside =
        CallRichPresence(u"Freeplay", [](bool post, void* params) { if (post) static_cast<char*>(params)[0] = 0; });
    EXPECT_FALSE(outside.blockIntact);

    static char16_t leaked[] = u"LT: x";
    const RichPresenceResult kept =
        CallRichPresence(u"Freeplay", [](bool post, void* params) { if (!post) SetRecord(params, GameString{leaked, 6, 6}); });
    EXPECT_FALSE(kept.recordReleased);
}

TEST(RichPresenceCallTest, ReadsAtMostCountUnits) {
    // No terminator: with a count of 2 the host must stop after "LT" and never reach the "!!".
    static char16_t unterminated[] = {u'L', u'T', u'!', u'!'};
    const RichPresenceResult r = CallRichPresence(u"Freeplay", [](bool post, void* params) {
        SetRecord(params, post ? GameString{} : GameString{unterminated, 2, 2});
    });
    EXPECT_EQ(r.received, u"LT");
}

TEST(Utf16ToUtf8Test, EncodesEveryPlane) {
    struct {
        const char* name;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"ascii", u"LT: Song by Band", "LT: Song by Band"},
        {"latin-1", u"Caf\u00e9", "Caf\xc3\xa9"},
        {"cyrillic", u"\u041a\u0438\u043d\u043e", "\xd0\x9a\xd0\xb8\xd0\xbd\xd0\xbe"},
        {"japanese", u"\u591c\u306b", "\xe5\xa4\x9c\xe3\x81\xab"},
        {"emoji pair", u"\U0001F3B5", "\xf0\x9f\x8e\xb5"},
        {"lone surrogate", std::u16string(1, char16_t(0xD800)), "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A lone high surrogate with no partner becomes U+FFFD, the bytes EF BF BD.
        EXPECT_EQ(Utf16ToUtf8(c.text), c.expected);
    }
}

}  // namespace
