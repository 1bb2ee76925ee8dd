// The card measures its texts and formats its time text only when they
// change: these frames change them under it and read back what it drew.
#include <cfloat>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DrawReadback.h"
#include "Fonts.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "overlay/CompactOverlay.h"

namespace {

constexpr ImU32 kTitle = IM_COL32(255, 0, 0, 255);
constexpr ImU32 kTime = IM_COL32(0, 0, 255, 255);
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

    std::vector<DrawnVertex> Frame(const char* title, float progressMs, float durationMs, double time) {
        host.NewFrame();
        ImGui::GetCurrentContext()->Time = time;
        ImGui::SetNextWindowPos(ImVec2(kX, kY));
        ImGui::Begin("card", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoBackground);
        windowClip = ImGui::GetWindowDrawList()->_ClipRectStack.back();
        overlay.Draw(title, "Artist", progressMs, durationMs, nullptr);
        ImGui::End();
        return DrawnVertices(host.EndFrame());
    }

    TestHost host;
    CompactOverlay overlay;
    ImVec4 windowClip;
};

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
        const std::vector<ImVec2> drawn = GlyphCorners(title);
        const std::vector<ImVec2> expected =
            ExpectedGlyphCorners(fontLarge, size, ImVec2(expectedX, kY + 8), title[0].clip, f.title);
        ASSERT_EQ(drawn.size(), expected.size());
        for (std::size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_NEAR(drawn[i].x, expected[i].x, 1e-3) << "glyph " << i;
            EXPECT_NEAR(drawn[i].y, expected[i].y, 1e-3) << "glyph " << i;
        }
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

}  // namespace
