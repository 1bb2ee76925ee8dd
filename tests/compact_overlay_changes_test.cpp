// The card measures its texts and formats its time text only when they
// change: these frames change them under it and read back what it drew.
#include <cfloat>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DrawReadback.h"
#include "DrawnBuffers.h"
#include "Fonts.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "overlay/CompactOverlay.h"

namespace {

constexpr ImU32 kTitle = IM_COL32(255, 0, 0, 255);
constexpr ImU32 kTime = IM_COL32(0, 0, 255, 255);
const ImTextureID kCover = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xC0FE));
// Far enough right that even a scrolled pen stays positive (the helper floors, ImGui truncates).
constexpr float kX = 400.0f;
constexpr float kY = 50.0f;

class CompactOverlayChangesTest : public ::testing::Test {
protected:
    void SetUp() override {
        overlaySettings = OverlaySettings{};
        OverlaySettings& s = overlaySettings;
        s.titleColor[0] = 1.0f, s.titleColor[1] = 0.0f, s.titleColor[2] = 0.0f;
        s.timeTextColor[0] = 0.0f, s.timeTextColor[1] = 0.0f, s.timeTextColor[2] = 1.0f;
        // Fonts of fractional advances: a stale width shows as a shift.
        host.InstallFont();
        fontLarge = host.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges).second;
        fontRegular = host.LoadFont("FontRegular", "../../font.ttf", 14, nullptr, fontGlyphRanges).second;
        ASSERT_NE(fontLarge, nullptr);
        ASSERT_NE(fontRegular, nullptr);
        Frame("Song", 0, 0, 1.0);  // the window takes the card's size
    }
    void TearDown() override {
        overlaySettings = OverlaySettings{};
        fontLarge = nullptr;
        fontRegular = nullptr;
    }

    std::vector<DrawnVertex> Frame(const char* title, float progressMs, float durationMs, double time,
                                   ImTextureID cover = nullptr) {
        host.NewFrame();
        ImGui::GetCurrentContext()->Time = time;
        ImGui::SetNextWindowPos(ImVec2(kX, kY));
        ImGui::Begin("card", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoBackground);
        windowClip = ImGui::GetWindowDrawList()->_ClipRectStack.back();
        overlay.Draw(title, "Artist", progressMs, durationMs, cover);
        if (cover != nullptr) {
            // ImGui's own call in the same frame, on the list state the card draws with.
            expectedCover = DrawIntoFreshList(windowClip, [&](ImDrawList& list) {
                list.Flags |= ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
                list.AddImageRounded(cover, ImVec2(kX + 4, kY + 4), ImVec2(kX + 66, kY + 66), ImVec2(0, 0),
                                     ImVec2(1, 1), IM_COL32_WHITE, overlaySettings.albumCoverRounding,
                                     ImDrawFlags_RoundCornersAll);
            });
        }
        ImGui::End();
        return DrawnVertices(host.EndFrame());
    }

    // Between frames, as a host does: every font source changed and the atlas
    // built again, uploaded under the same texture handle.
    void RebuildAtlas(const std::function<void(ImFontConfig&)>& change) {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        const ImTextureID texture = atlas.TexID;
        for (ImFontConfig& config : atlas.ConfigData) change(config);
        ASSERT_TRUE(atlas.Build());
        atlas.SetTexID(texture);
    }

    TestHost host;
    CompactOverlay overlay;
    ImVec4 windowClip;
    DrawnBuffers expectedCover;
};

void ExpectSameCorners(const std::vector<ImVec2>& drawn, const std::vector<ImVec2>& expected) {
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_NEAR(drawn[i].x, expected[i].x, 1e-3) << "glyph " << i;
        EXPECT_NEAR(drawn[i].y, expected[i].y, 1e-3) << "glyph " << i;
    }
}

// Default card without cover: the column runs from x + 5 to x + 220, the bar
// ends at x + 220; wait 3 s, 40 px/s.
constexpr float kColumnLeft = kX + 5.0f;
constexpr float kColumnWidth = 215.0f;
constexpr float kBarRight = kX + 220.0f;

TEST_F(CompactOverlayChangesTest, ATitleChangedWhileScrollingIsMeasuredAgain) {
    struct {
        const char* name;
        const char* title;
        bool holdAtEnd;  // else at the start
    } frames[] = {
        {"a long title, scrolled to its end", "The Extraordinarily Long Title of a Song", true},
        {"a longer one mid-scroll, to its own end", "The Extraordinarily Long Title of a Song That Keeps Going", true},
        {"the same length, other letters", "The Extraordinarily Long Title of a Song That Keeps Goinh", true},
        {"a title that fits stands still", "Short", false},
        {"long again", "The Extraordinarily Long Title of a Song", true},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        const float size = fontLarge->FontSize;
        const float width = fontLarge->CalcTextSizeA(size, FLT_MAX, -1.0f, f.title).x;
        const float overflow = width - kColumnWidth;
        // The middle of the hold at the end: the text's end meets the column's.
        const double time = f.holdAtEnd ? 3.0 + overflow / 40.0f + 1.5 : 1.0;
        const std::vector<DrawnVertex> v = Frame(f.title, 0, 0, time);
        const float expectedX = kColumnLeft - (f.holdAtEnd ? overflow : 0.0f);
        const std::vector<DrawnVertex> title = WithColour(v, kTitle);
        ASSERT_FALSE(title.empty());
        ExpectSameCorners(GlyphCorners(title),
                          ExpectedGlyphCorners(fontLarge, size, ImVec2(expectedX, kY + 8), title[0].clip, f.title));
    }
}

TEST_F(CompactOverlayChangesTest, TheTimeTextFollowsEachSecondAndTheHour) {
    struct {
        const char* name;
        float progressMs, durationMs;
        bool timeLeft, elapsed;
        const char* expected;
    } frames[] = {
        {"before a second", 58999, 3600000, false, true, "0:58 / 1:00:00"},
        {"on the second", 59000, 3600000, false, true, "0:59 / 1:00:00"},
        {"within it", 59999, 3600000, false, true, "0:59 / 1:00:00"},
        {"a minute", 60000, 3600000, false, true, "1:00 / 1:00:00"},
        {"the last second of the hour", 3599999, 7200000, false, true, "59:59 / 2:00:00"},
        {"the hour", 3600000, 7200000, false, true, "1:00:00 / 2:00:00"},
        {"time left, same second", 3600000, 7200000, true, true, "-1:00:00"},
        {"time left a second on", 3601000, 7200000, true, true, "-59:59"},
        {"total only, same second", 3601000, 7200000, false, false, "2:00:00"},
        {"the track changes length", 3601000, 3000000, false, true, "50:00 / 50:00"},
        // A new track that starts where the last one was, a second counted the same.
        {"a track", 30000, 180000, false, true, "0:30 / 3:00"},
        {"the next track at the same second, longer", 30000, 200000, false, true, "0:30 / 3:20"},
        {"time left on the longer track", 30000, 200000, true, true, "-2:50"},
        {"time left, the next track shorter", 30000, 190000, true, true, "-2:40"},
        {"total only, the next track shorter still", 30000, 185000, false, false, "3:05"},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        overlaySettings.onlyShowTimeLeft = f.timeLeft;
        overlaySettings.showElapsedTime = f.elapsed;
        const std::vector<DrawnVertex> v = Frame("Song", f.progressMs, f.durationMs, 1.0);
        const std::vector<DrawnText> texts = DrawnTexts(WithColour(v, kTime), fontRegular);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, f.expected);
        // Right-aligned on its own width, read back from the glyphs.
        const float width = fontRegular->CalcTextSizeA(fontRegular->FontSize, FLT_MAX, -1.0f, f.expected).x;
        const std::vector<ImVec2> drawn = GlyphCorners(WithColour(v, kTime));
        const std::vector<ImVec2> expected = ExpectedGlyphCorners(
            fontRegular, fontRegular->FontSize, ImVec2(kBarRight - width, kY + 60 - 16), windowClip, f.expected);
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) EXPECT_NEAR(drawn[i].x, expected[i].x, 1e-3) << "glyph " << i;
    }
}

// A host may build the atlas again between frames: the same font objects,
// often the same glyph count, other metrics. The scrolling title and the
// right-aligned time text must follow the fonts as rebuilt, while the card's
// texts stay the same.
TEST_F(CompactOverlayChangesTest, FollowsItsFontsThroughAnAtlasRebuild) {
    // Space to '`': no lower-case letters, which then draw as '?'.
    static const ImWchar kNoLowerCase[] = {0x0020, 0x0060, 0};
    struct {
        const char* name;
        const ImWchar* ranges;
        ImVec2 spacing;
        bool pixelSnap;
    } rebuilds[] = {
        {"wider glyph spacing", fontGlyphRanges, ImVec2(1.5f, 0), false},
        {"advances snapped to whole pixels", fontGlyphRanges, ImVec2(1.5f, 0), true},
        {"lower-case glyphs dropped", kNoLowerCase, ImVec2(1.5f, 0), true},
        {"and gained back", fontGlyphRanges, ImVec2(1.5f, 0), true},
        {"as first built", fontGlyphRanges, ImVec2(0, 0), false},
    };
    const char* title = "The Extraordinarily Long Title of a Song";
    const char* time = "1:23 / 3:34";
    Frame(title, 83000, 214000, 1.0);
    for (const auto& r : rebuilds) {
        SCOPED_TRACE(r.name);
        RebuildAtlas([&](ImFontConfig& config) {
            config.GlyphRanges = r.ranges;
            config.GlyphExtraSpacing = r.spacing;
            config.PixelSnapH = r.pixelSnap;
        });
        const float size = fontLarge->FontSize;
        const float overflow = fontLarge->CalcTextSizeA(size, FLT_MAX, -1.0f, title).x - kColumnWidth;
        ASSERT_GT(overflow, 0.0f);
        // The middle of the hold at the end: the text's end meets the column's.
        const std::vector<DrawnVertex> v = Frame(title, 83000, 214000, 3.0 + overflow / 40.0f + 1.5);

        const std::vector<DrawnVertex> drawnTitle = WithColour(v, kTitle);
        ASSERT_FALSE(drawnTitle.empty());
        ExpectSameCorners(GlyphCorners(drawnTitle), ExpectedGlyphCorners(fontLarge, size,
                                                                         ImVec2(kColumnLeft - overflow, kY + 8),
                                                                         drawnTitle[0].clip, title));
        const float width = fontRegular->CalcTextSizeA(fontRegular->FontSize, FLT_MAX, -1.0f, time).x;
        ExpectSameCorners(GlyphCorners(WithColour(v, kTime)),
                          ExpectedGlyphCorners(fontRegular, fontRegular->FontSize,
                                               ImVec2(kBarRight - width, kY + 60 - 16), windowClip, time));
    }
}

// The cover's polygon is kept from frame to frame; its corners take as many
// segments as the host's circle tessellation asks for in each frame.
TEST_F(CompactOverlayChangesTest, TheKeptCoverFollowsTheCircleTessellation) {
    overlaySettings.compactShowAlbumCover = true;
    overlaySettings.albumCoverRounding = 12.0f;
    struct {
        const char* name;
        float maxError;
    } frames[] = {
        {"ImGui's default", 0.30f},
        {"the same again", 0.30f},
        {"finer", 0.10f},
        {"coarser", 0.60f},
        {"coarser than the card's own limit", 1.6f},
        {"the default again", 0.30f},
    };
    Frame("Song", 0, 0, 1.0, kCover);  // the window takes the card's size
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        ImGui::GetStyle().CircleTessellationMaxError = f.maxError;
        ExpectSameVertices(WithTexture(Frame("Song", 0, 0, 1.0, kCover), kCover), expectedCover.vertices);
    }
}

}  // namespace
