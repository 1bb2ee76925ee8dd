/*
 * Checks the compact now-playing card in two stages. First come the two helpers that turn colour
 * settings into ImGui colours and turn seconds into clock text. Then whole frames are drawn
 * through CompactOverlay into a TestHost and read back as vertices. The fixture resets the overlay
 * settings, the smoothed progress value and both font pointers, gives every element its own colour
 * so vertices can be sorted by colour, and turns the host's anti-aliasing off so the card must
 * restore it. Draw renders two frames and keeps only the second, whose geometry is compared with
 * boxes, clip rectangles and glyph corners computed from the fonts.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DrawReadback.h"
#include "DrawnBuffers.h"
#include "Fonts.h"
#include "OverlaySettings.h"
#include "TestHost.h"
#include "overlay/CompactOverlay.h"
#include "overlay/FormatPlaybackTime.h"
#include "overlay/PackColor.h"

namespace {

// Each channel is clamped to 0..1, multiplied by 255 and truncated, with red in the low byte and
// alpha in the high one: 0.9 gives 229.5, kept as 229 (0xE5), and 0.78, 0.22, 0.14 give 198.9,
// 56.1, 35.7, kept as 198, 56, 35. Alpha is clamped to 0..255 on its own.
TEST(PackColorTest, ClampsTruncatesAndOrdersTheBytes) {
    struct {
        const char* name;
        float rgb[3];
        int alpha;
        ImU32 expected;
    } cases[] = {
        {"white", {1.0f, 1.0f, 1.0f}, 255, 0xFFFFFFFFu},
        {"red in the low byte, alpha in the high", {1.0f, 0.0f, 0.0f}, 16, 0x100000FFu},
        {"0.9 truncates to 229", {0.9f, 0.0f, 0.0f}, 255, 0xFF0000E5u},
        {"defaults 0.78, 0.22, 0.14", {0.78f, 0.22f, 0.14f}, 255, IM_COL32(198, 56, 35, 255)},
        {"components outside 0..1", {1.5f, -0.2f, 0.5f}, 255, IM_COL32(255, 0, 127, 255)},
        {"alpha above 255", {0.0f, 0.0f, 0.0f}, 300, 0xFF000000u},
        {"negative alpha", {1.0f, 1.0f, 1.0f}, -3, 0x00FFFFFFu},
        {"not a number reads as 0", {std::nanf(""), 1.0f, 1.0f}, 255, IM_COL32(0, 255, 255, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PackColor(c.rgb, c.alpha), c.expected);
    }
}

// Below an hour the text is m:ss with unpadded minutes; from 3600 seconds it becomes h:mm:ss, so
// 3725 splits into 1 hour, 2 minutes and 5 seconds. Negative input is treated as zero.
TEST(FormatPlaybackTimeTest, MinutesThenHours) {
    struct {
        const char* name;
        int seconds;
        const char* expected;
    } cases[] = {
        {"zero", 0, "0:00"},
        {"seconds padded", 65, "1:05"},
        {"one second short of an hour", 3599, "59:59"},
        {"an hour", 3600, "1:00:00"},
        {"minutes padded after hours", 3725, "1:02:05"},
        {"hours not padded", 36000, "10:00:00"},
        {"negative reads as zero", -5, "0:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatPlaybackTime(c.seconds), c.expected);
    }
}

// 30 glyphs of the default font, 7 px each: exactly the text column of a
// 220-pixel card without cover (220 - 2 x 5).
constexpr const char* kColumnWideTitle = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
// 34 glyphs: 23 px too wide for the default 225-pixel card.
constexpr const char* kLongTitle = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH";
// Each value is the fixture's setting packed as PackColor does: 0.1, 0.2 and 0.3 become 25, 51 and
// 76 after truncation. The six colours all differ, so WithColour can pick out a single element's
// vertices.
constexpr ImU32 kBackground = IM_COL32(25, 51, 76, 250);
constexpr ImU32 kTitle = IM_COL32(255, 0, 0, 255);
constexpr ImU32 kArtists = IM_COL32(0, 255, 0, 255);
constexpr ImU32 kTime = IM_COL32(0, 0, 255, 255);
constexpr ImU32 kFill = IM_COL32(255, 255, 0, 255);
constexpr ImU32 kTrack = IM_COL32(0, 255, 255, 255);
// Any non-null texture id serves; the cover's vertices are found by matching it with WithTexture.
const ImTextureID kCover = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0xC0FE));
// The window is placed here before every frame; all expected coordinates in the table are offsets
// from this corner.
constexpr float kX = 100.0f;
constexpr float kY = 50.0f;

// Exponential smoothing toward the target, where the gap shrinks by a factor of exp(-rate * dt).
// At rate 10 and dt 1/60 one step covers 1 - exp(-1/6), about 15.4 percent, so going from 0 toward
// 1/6 it reaches about 0.0256. With dt 0 it returns from unchanged.
float Glide(float from, float to, float rate, float dt) { return from + (1.0f - std::exp(-rate * dt)) * (to - from); }

// Hosts CompactOverlay inside a plain ImGui window and records the draw list and style state
// around its Draw call.
class CompactOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A default-constructed settings object makes each case independent; the colours are then
        // set so that no two elements share one.
        overlaySettings = OverlaySettings{};
        OverlaySettings& s = overlaySettings;
        s.backgroundColor[0] = 0.1f, s.backgroundColor[1] = 0.2f, s.backgroundColor[2] = 0.3f;
        s.backgroundAlpha = 250;
        s.titleColor[0] = 1.0f, s.titleColor[1] = 0.0f, s.titleColor[2] = 0.0f;
        s.authorColor[0] = 0.0f, s.authorColor[1] = 1.0f, s.authorColor[2] = 0.0f;
        s.timeTextColor[0] = 0.0f, s.timeTextColor[1] = 0.0f, s.timeTextColor[2] = 1.0f;
        s.progressColor[0] = 1.0f, s.progressColor[1] = 1.0f, s.progressColor[2] = 0.0f;
        s.progressBackgroundColor[0] = 0.0f, s.progressBackgroundColor[1] = 1.0f,
        s.progressBackgroundColor[2] = 1.0f;
        s.albumCoverRounding = 0.0f;  // a plain quad, exact corners
        // The bar starts from zero; Draw overwrites this before its second frame.
        smoothedProgress = 0.0f;
        // With null font pointers the card draws with ImGui's current font, whose fixed 7-pixel
        // advance the column table depends on.
        fontLarge = nullptr;
        fontRegular = nullptr;
        // The host's own draw state, which the card must hand back unchanged.
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedFill = false;
        style.AntiAliasedLines = false;
        // An unusual value, so any change the card leaves behind shows up in maxErrorAfter.
        style.CircleTessellationMaxError = 1.6f;
    }
    // Puts the shared settings and font pointers back to defaults so nothing carries over into the
    // next test.
    void TearDown() override {
        overlaySettings = OverlaySettings{};
        fontLarge = nullptr;
        fontRegular = nullptr;
    }

    // Two frames: the card sizes its window for the next frame, so the second
    // one shows the geometry the settings ask for.
    std::vector<DrawnVertex> Draw(const char* title, const char* artists, float progressMs, float durationMs,
                                  ImTextureID cover, double time, float dt, float smoothedBefore) {
        // The first frame runs at a normal step so the card can size its window; what it does to
        // smoothedProgress is thrown away on the next line.
        DrawFrame(title, artists, progressMs, durationMs, cover, time, 1.0f / 60.0f);
        // Seeding the value here makes the second frame's glide start exactly at smoothedBefore,
        // from which each expected smoothedAfter is computed.
        smoothedProgress = smoothedBefore;
        return DrawnVertices(DrawFrame(title, artists, progressMs, durationMs, cover, time, dt));
    }

    ImDrawData* DrawFrame(const char* title, const char* artists, float progressMs, float durationMs,
                          ImTextureID cover, double time, float dt) {
        host.NewFrame(dt > 0.0f ? dt : 1.0f / 60.0f);
        ImGui::GetIO().DeltaTime = dt;  // ImGui refuses a zero delta in NewFrame, not afterwards
        // Setting the context clock directly fixes the point in the title scroll cycle, no matter
        // how many frames ran before.
        ImGui::GetCurrentContext()->Time = time;
        ImGui::SetNextWindowPos(ImVec2(kX, kY));
        // These flags keep a title bar and a window background out of the vertices, so the card's
        // own shapes are the ones read back.
        ImGui::Begin("card", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                         ImGuiWindowFlags_NoBackground);
        ImDrawList* drawList = ImGui::GetWindowDrawList();
        // Captured before and after Draw, so the test can check that the card hands the draw
        // list's flags back as it found them.
        flagsBefore = drawList->Flags;
        // The innermost clip rectangle at the time of the call; the expected text clips are
        // intersected with it.
        windowClip = drawList->_ClipRectStack.back();
        overlay.Draw(title, artists, progressMs, durationMs, cover);
        flagsAfter = drawList->Flags;
        // Read before End, so it shows the style exactly as the card left it.
        maxErrorAfter = ImGui::GetStyle().CircleTessellationMaxError;
        ImGui::End();
        // EndFrame returns the frame's draw data, which Draw flattens into a vertex list.
        return host.EndFrame();
    }

    TestHost host;
    CompactOverlay overlay;
    // Written by DrawFrame on every frame, so after Draw they describe the second frame only.
    ImDrawListFlags flagsBefore = 0;
    ImDrawListFlags flagsAfter = 0;
    float maxErrorAfter = 0.0f;
    ImVec4 windowClip;
};

// Overlap of two rectangles stored as min x, min y, max x, max y; it does not check for an empty
// result.
ImVec4 Intersect(ImVec4 a, ImVec4 b) {
    return ImVec4(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.z, b.z), std::min(a.w, b.w));
}

// EXPECT_FLOAT_EQ allows a few units in the last place, which covers coordinates built from sums
// of scaled floats.
void ExpectBox(const Box& box, float minX, float minY, float maxX, float maxY) {
    EXPECT_FLOAT_EQ(box.minX, minX);
    EXPECT_FLOAT_EQ(box.minY, minY);
    EXPECT_FLOAT_EQ(box.maxX, maxX);
    EXPECT_FLOAT_EQ(box.maxY, maxY);
}

// The ASSERT on size returns early, so the loop never indexes past the shorter list; each
// coordinate may differ by 1e-3 pixels.
void ExpectCorners(const std::vector<ImVec2>& actual, const std::vector<ImVec2>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-3) << "glyph " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-3) << "glyph " << i;
    }
}

// A frame must be open for GetFont to return the active font. 30 glyphs measure 210 and 34 measure
// 238, both at 7 pixels a glyph.
TEST_F(CompactOverlayTest, DefaultFontFitsTheColumnTable) {
    // The table below relies on the default font's fixed advance.
    host.NewFrame();
    ImFont* font = ImGui::GetFont();
    EXPECT_FLOAT_EQ(font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, kColumnWideTitle).x, 210.0f);
    EXPECT_FLOAT_EQ(font->CalcTextSizeA(font->FontSize, FLT_MAX, -1.0f, kLongTitle).x, 238.0f);
    host.EndFrame();
}

// Each row gives a settings change and the inputs, then the expected layout at the effective
// scale. With default settings the 225 x 70 card has 5-pixel padding, a bar from 5 to 220 whose
// top is at 60, the title at (5, 8) and the artists at x 5. A cover square starts 4 pixels in and
// is 62 high (70 - 2 x 4), which moves the column to 4 + 62 + 5 = 71. At cover scale 0.5 the
// square is 31 and moves (62 - 31) / 2 = 15.5 further in, to 19.5.
TEST_F(CompactOverlayTest, DrawsTheCardAsTheSettingsSay) {
    const float k60 = 1.0f / 60.0f;
    struct {
        const char* name;
        std::function<void(OverlaySettings&)> setup;
        const char* title;
        float progressMs, durationMs;
        bool cover;
        // The scroll clock, with wait 3. At 3.2875 the title is 0.2875 s into its travel, 0.2875 x
        // 40 = 11.5 px left. At 5.0 it waits at -23. At 6.9125 it is 0.3375 s into the return, 23
        // - 13.5 = 9.5 px from the start.
        double time;
        // dt is the second frame's step and smoothedBefore the bar value going into it. A 0.005
        // target reached from 0.9 at dt 0.1 glides to about 0.9 - 0.632 x 0.895, roughly 0.334,
        // instead of jumping there; dt 0 keeps 0.4.
        float dt, smoothedBefore;
        // Expected, relative to the window's top-left corner.
        float width, height, scale;
        float coverX, coverSize;  // coverSize 0: no cover drawn
        // The left edge shared by the text column and the bar, the top of the bar, and the right
        // edge of both.
        float textLeft, barTop, barRight;
        // The title's pen position and the artists' x; the artists' y always comes from
        // authorYOffset times the scale.
        float titleX, titleY, artistsX;
        ImU32 titleColour;
        const char* timeText;  // null: none
        // The expected smoothed progress after the second frame, built with Glide at rate 10.
        float smoothedAfter;
    } cases[] = {
        {"no cover", [](OverlaySettings&) {}, "Song", 30000, 180000, false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"cover switched on without a texture", [](OverlaySettings& s) { s.compactShowAlbumCover = true; }, "Song",
         30000, 180000, false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"texture with the cover switched off", [](OverlaySettings&) {}, "Song", 30000, 180000, true, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"cover fills its square", [](OverlaySettings& s) { s.compactShowAlbumCover = true; }, "Song", 30000, 180000,
         true, 1.0, k60, 0.0f,
         225, 70, 1, 4, 62, 71, 60, 220, 71, 8, 71, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"half-scale cover stays centred, column after the square",
         [](OverlaySettings& s) { s.compactShowAlbumCover = true, s.albumCoverScale = 0.5f; }, "Song", 30000, 180000,
         true, 1.0, k60, 0.0f,
         225, 70, 1, 19.5f, 31, 71, 60, 220, 71, 8, 71, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"scale 2 doubles every length", [](OverlaySettings& s) { s.globalScale = 2.0f; }, "Song", 30000, 180000,
         false, 1.0, k60, 0.0f,
         450, 140, 2, 0, 0, 10, 120, 440, 10, 16, 10, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"scale below 0.5 draws at 0.5", [](OverlaySettings& s) { s.globalScale = 0.3f; }, "Song", 30000, 180000,
         false, 1.0, k60, 0.0f,
         112, 35, 0.5f, 0, 0, 2.5f, 30, 109.5f, 2.5f, 4, 2.5f, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"offsets move the lines, a positive one does not scroll",
         [](OverlaySettings& s) { s.titleXOffset = -2.0f, s.titleYOffset = 0.0f, s.authorXOffset = 12.0f; },
         kColumnWideTitle, 30000, 180000, false, 3.5, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 3, 0, 17, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"title as wide as its column stands still", [](OverlaySettings& s) { s.overlayWidth = 220.0f; },
         kColumnWideTitle, 30000, 180000, false, 3.5, k60, 0.0f,
         220, 70, 1, 0, 0, 5, 60, 215, 5, 8, 5, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"a pixel wider scrolls that pixel", [](OverlaySettings& s) { s.overlayWidth = 219.0f; }, kColumnWideTitle,
         30000, 180000, false, 3.5, k60, 0.0f,
         219, 70, 1, 0, 0, 5, 60, 214, 4, 8, 5, kTitle, "0:30 / 3:00", Glide(0, 1.0f / 6, 10, k60)},
        // 23 px over at 40 px/s: 0.575 s of travel, a period of 7.15 s with wait 3.
        {"wait 3: holds at the start", [](OverlaySettings&) {}, kLongTitle, 0, 0, false, 2.9, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"wait 3: scrolls left", [](OverlaySettings&) {}, kLongTitle, 0, 0, false, 3.2875, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5 - 11.5f, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"wait 3: holds at the end", [](OverlaySettings&) {}, kLongTitle, 0, 0, false, 5.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5 - 23, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"wait 3: scrolls back", [](OverlaySettings&) {}, kLongTitle, 0, 0, false, 6.9125, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5 - 9.5f, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"wait 3: the clock wraps to the start", [](OverlaySettings&) {}, kLongTitle, 0, 0, false, 7.15 + 1.0, k60,
         0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"wait 0: moves left without a pause", [](OverlaySettings& s) { s.waitTime = 0.0f; }, kLongTitle, 0, 0,
         false, 0.2875, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5 - 11.5f, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"wait 0: turns back at the end at once", [](OverlaySettings& s) { s.waitTime = 0.0f; }, kLongTitle, 0, 0,
         false, 0.9125, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5 - 9.5f, 8, 5, kTitle, "0:00 / 0:00", 0},
        {"nothing playing: target 0, -0:00 left", [](OverlaySettings& s) { s.onlyShowTimeLeft = true; }, "Song", 0,
         0, false, 1.0, k60, 0.5f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "-0:00", Glide(0.5f, 0, 10, k60)},
        {"progress past the end: full bar, elapsed shows the total", [](OverlaySettings&) {}, "Song", 200000, 180000,
         false, 1.0, k60, 1.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "3:00 / 3:00", 1.0f},
        {"an hour long", [](OverlaySettings&) {}, "Song", 3599000, 3600000, false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "59:59 / 1:00:00", Glide(0, 3599.0f / 3600, 10, k60)},
        {"negative position reads 0:00", [](OverlaySettings&) {}, "Song", -5000, 180000, false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:00 / 3:00", 0},
        {"elapsed only", [](OverlaySettings& s) { s.showTotalDuration = false; }, "Song", 30000, 180000, false, 1.0,
         k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:30", Glide(0, 1.0f / 6, 10, k60)},
        {"total only", [](OverlaySettings& s) { s.showElapsedTime = false; }, "Song", 30000, 180000, false, 1.0, k60,
         0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "3:00", Glide(0, 1.0f / 6, 10, k60)},
        {"time left wins over the other switches", [](OverlaySettings& s) { s.onlyShowTimeLeft = true; }, "Song",
         30000, 180000, false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "-2:30", Glide(0, 1.0f / 6, 10, k60)},
        {"every time switch off: no time text",
         [](OverlaySettings& s) { s.showElapsedTime = false, s.showTotalDuration = false; }, "Song", 30000, 180000,
         false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, nullptr, Glide(0, 1.0f / 6, 10, k60)},
        {"time text off", [](OverlaySettings& s) { s.showTimeText = false; }, "Song", 30000, 180000, false, 1.0, k60,
         0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, nullptr, Glide(0, 1.0f / 6, 10, k60)},
        {"a new track glides back from a long one", [](OverlaySettings&) {}, "Song", 1000, 200000, false, 1.0, 0.1f,
         0.9f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:01 / 3:20", Glide(0.9f, 0.005f, 10, 0.1f)},
        {"zero delta time keeps the bar", [](OverlaySettings&) {}, "Song", 1000, 200000, false, 1.0, 0.0f, 0.4f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, kTitle, "0:01 / 3:20", 0.4f},
        {"colours outside 0..1 are clamped when packed",
         [](OverlaySettings& s) {
             // Every value is out of range: 1.5 clamps to 255, -0.2 to 0, 0.9 truncates from 229.5
             // to 229 and alpha 300 clamps to 255, which gives this row's expected title colour.
             s.titleColor[0] = 1.5f, s.titleColor[1] = -0.2f, s.titleColor[2] = 0.9f, s.titleAlpha = 300;
         },
         "Song", 30000, 180000, false, 1.0, k60, 0.0f,
         225, 70, 1, 0, 0, 5, 60, 220, 5, 8, 5, IM_COL32(255, 0, 229, 255), "0:30 / 3:00",
         Glide(0, 1.0f / 6, 10, k60)},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TEST_F runs SetUp once per test, so it is called again to give every row fresh settings
        // and a zeroed bar.
        SetUp();
        c.setup(overlaySettings);
        const std::vector<DrawnVertex> v =
            Draw(c.title, "Artist", c.progressMs, c.durationMs, c.cover ? kCover : nullptr, c.time, c.dt,
                 c.smoothedBefore);
        ImFont* font = ImGui::GetFont();
        // Without loaded fonts the title, the artists and the time text all use the current font
        // multiplied by the effective scale.
        const float size = c.scale * font->FontSize;

        // The background is expected one pixel inside the window on every side.
        ExpectBox(Bounds(WithColour(v, kBackground)), kX + 1, kY + 1, kX + c.width - 1, kY + c.height - 1);

        const std::vector<DrawnVertex> image = WithTexture(v, kCover);
        // Only rows that have both the setting on and a texture expect a cover; either one alone
        // draws nothing.
        if (c.coverSize > 0) {
            ExpectBox(Bounds(image), kX + c.coverX, kY + c.coverX, kX + c.coverX + c.coverSize,
                      kY + c.coverX + c.coverSize);
            // With default settings the cover's vertices carry opaque white, so the texture is
            // drawn untinted.
            EXPECT_EQ(image[0].col, IM_COL32_WHITE);
        } else {
            EXPECT_TRUE(image.empty());
        }

        // progressHeight is given in unscaled pixels; the drawn bar is that height multiplied by
        // the effective scale.
        const float barHeight = c.scale * overlaySettings.progressHeight;
        ExpectBox(Bounds(WithColour(v, kTrack)), kX + c.textLeft, kY + c.barTop, kX + c.barRight,
                  kY + c.barTop + barHeight);
        // The card writes its smoothed value back to smoothedProgress, so this reads the second
        // frame's result.
        EXPECT_NEAR(smoothedProgress, c.smoothedAfter, 1e-5);
        const Box fill = Bounds(WithColour(v, kFill));
        EXPECT_FLOAT_EQ(fill.minX, kX + c.textLeft);
        // The fill starts at the bar's left edge and covers the fraction smoothedAfter of the
        // bar's width.
        EXPECT_NEAR(fill.maxX, kX + c.textLeft + (c.barRight - c.textLeft) * c.smoothedAfter, 1e-3);

        // Text is clipped to the column horizontally and from the window top down to one pixel
        // above the bar, within the window's own clip.
        const ImVec4 textClip =
            Intersect(ImVec4(kX + c.textLeft, kY, kX + c.barRight, kY + c.barTop - 1), windowClip);
        const std::vector<DrawnVertex> title = WithColour(v, c.titleColour);
        ASSERT_FALSE(title.empty());
        // Only the left and bottom clip edges are compared here; the expected glyph corners below
        // are computed against the whole rectangle.
        EXPECT_EQ(title[0].clip.x, textClip.x);
        EXPECT_EQ(title[0].clip.w, textClip.w);
        ExpectCorners(GlyphCorners(title),
                      ExpectedGlyphCorners(font, size, ImVec2(kX + c.titleX, kY + c.titleY), textClip, c.title));
        // The artists line sits at authorYOffset times the scale and shares the title's clip.
        ExpectCorners(GlyphCorners(WithColour(v, kArtists)),
                      ExpectedGlyphCorners(font, size,
                                           ImVec2(kX + c.artistsX, kY + c.scale * overlaySettings.authorYOffset),
                                           textClip, "Artist"));

        const std::vector<DrawnVertex> time = WithColour(v, kTime);
        if (c.timeText != nullptr) {
            ASSERT_FALSE(time.empty());
            EXPECT_EQ(time[0].clip.x, windowClip.x);  // not under the text clip
            const float width = font->CalcTextSizeA(size, FLT_MAX, -1.0f, c.timeText).x;
            // Right-aligned, so the last glyph ends at the bar's right edge, and raised above the
            // bar top by timeTextOffsetY times the scale.
            const ImVec2 pos(kX + c.barRight - width, kY + c.barTop - c.scale * overlaySettings.timeTextOffsetY);
            ExpectCorners(GlyphCorners(time), ExpectedGlyphCorners(font, size, pos, windowClip, c.timeText));
        } else {
            EXPECT_TRUE(time.empty());
        }

        // The card must leave the draw list flags and the style's circle error exactly as the host
        // set them.
        EXPECT_EQ(flagsAfter, flagsBefore);
        EXPECT_FLOAT_EQ(maxErrorAfter, 1.6f);
    }
}

// A rounded background has curved edges, where an anti-aliased fill adds fringe vertices, even
// though SetUp turned the host's anti-aliasing off.
TEST_F(CompactOverlayTest, DrawsAntiAliasedWithTheHostStateUntouchedAfterwards) {
    overlaySettings.backgroundRounding = 8.0f;
    overlaySettings.showTimeText = false;
    const std::vector<DrawnVertex> v = Draw("Song", "Artist", 0, 0, nullptr, 1.0, 1.0f / 60, 0.0f);
    // A rounded fill drawn with anti-aliasing carries a transparent fringe.
    const std::vector<DrawnVertex> background = WithRgb(v, kBackground);
    // WithRgb ignores alpha, so the fringe vertices with alpha 0 are counted among the
    // background's.
    EXPECT_TRUE(std::any_of(background.begin(), background.end(),
                            [](const DrawnVertex& vertex) { return (vertex.col >> 24) == 0; }));
    // Both anti-alias bits are back to the host's off state once Draw returns.
    EXPECT_EQ(flagsAfter & (ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines), 0);
    EXPECT_FLOAT_EQ(maxErrorAfter, 1.6f);
}

// The same font file is loaded at 18 and 14 pixels. The title should use the first and the artists
// and time the second, each times 1.5: 27 and 21 pixels.
TEST_F(CompactOverlayTest, UsesTheLoadedFontsAtTheirScaledSizes) {
    host.InstallFont();
    fontLarge = host.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges).second;
    fontRegular = host.LoadFont("FontRegular", "../../font.ttf", 14, nullptr, fontGlyphRanges).second;
    ASSERT_NE(fontLarge, nullptr);
    ASSERT_NE(fontRegular, nullptr);
    // With elapsed time hidden only the total is shown, 1:00 for 60000 ms.
    overlaySettings.globalScale = 1.5f;
    overlaySettings.showElapsedTime = false;
    const std::vector<DrawnVertex> v = Draw("Song", "Artist", 0, 60000, nullptr, 1.0, 1.0f / 60, 0.0f);
    // 225 x 70 at 1.5 is 337 x 105: bar top 105 - 7.5 - 7.5.
    const ImVec4 clip = Intersect(ImVec4(kX + 7.5f, kY, kX + 337 - 7.5f, kY + 90 - 1), windowClip);
    // The title sits 1.5 x 5 = 7.5 in and 1.5 x 8 = 12 down, the artists at 1.5 x 30 = 45, and the
    // time text 1.5 x 16 = 24 above the bar top at 90.
    ExpectCorners(GlyphCorners(WithColour(v, kTitle)),
                  ExpectedGlyphCorners(fontLarge, 27.0f, ImVec2(kX + 7.5f, kY + 12), clip, "Song"));
    ExpectCorners(GlyphCorners(WithColour(v, kArtists)),
                  ExpectedGlyphCorners(fontRegular, 21.0f, ImVec2(kX + 7.5f, kY + 45), clip, "Artist"));
    // The time text is right-aligned, so its width at 21 pixels decides where it starts.
    const float width = fontRegular->CalcTextSizeA(21.0f, FLT_MAX, -1.0f, "1:00").x;
    ExpectCorners(GlyphCorners(WithColour(v, kTime)),
                  ExpectedGlyphCorners(fontRegular, 21.0f, ImVec2(kX + 337 - 7.5f - width, kY + 90 - 24), windowClip,
                                       "1:00"));
}

// Each rounded shape against ImGui's own call at the radius the settings ask
// for, scaled: a radius off by anything changes the corners' vertices. Scale
// 1.5: the window is 337 x 105, the cover fills (6, 6) to (99, 99), the bar
// runs from 106.5 to 329.5 with its top at 67.5 and 30 high.
TEST_F(CompactOverlayTest, HonoursTheCoverTintAndEveryRounding) {
    struct {
        const char* name;
        float coverRounding, barRounding;
        float coverRadius, barRadius;  // as drawn
    } cases[] = {
        {"square", 0.0f, 0.0f, 0.0f, 0.0f},
        {"rounded cover", 10.0f, 0.0f, 15.0f, 0.0f},
        {"rounded bar", 0.0f, 8.0f, 0.0f, 12.0f},
        {"both, each its own", 3.0f, 5.0f, 4.5f, 7.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        overlaySettings.globalScale = 1.5f;
        overlaySettings.compactShowAlbumCover = true;
        // albumCoverAlpha only sets the tint's alpha; its colour channels stay white, as the loop
        // below checks.
        overlaySettings.albumCoverAlpha = 128;
        // A progressHeight of 20 draws a bar 30 pixels high at scale 1.5.
        overlaySettings.progressHeight = 20.0f;
        overlaySettings.albumCoverRounding = c.coverRounding;
        overlaySettings.progressRounding = c.barRounding;
        // Half way and there already: the fill stays half the bar.
        const std::vector<DrawnVertex> v = Draw("Song", "Artist", 90000, 180000, kCover, 1.0, 1.0f / 60, 0.5f);
        // ASSERT, because the fill expectations below need exactly half the bar: 106.5 + 223 x 0.5
        // = 218.
        ASSERT_FLOAT_EQ(smoothedProgress, 0.5f);
        const std::vector<DrawnVertex> cover = WithTexture(v, kCover);
        ASSERT_FALSE(cover.empty());
        for (const DrawnVertex& vertex : cover) {
            const ImU32 alpha = vertex.col >> IM_COL32_A_SHIFT;
            EXPECT_TRUE(alpha == 128 || alpha == 0) << "tint alpha " << alpha;  // 0: the fringe
            EXPECT_EQ(vertex.col & ~IM_COL32_A_MASK, IM_COL32(255, 255, 255, 0));
        }

        // Builds the reference vertices by running ImGui's own call on a fresh list, with
        // anti-aliasing on and the same clip as the card's window.
        const auto imgui = [&](const std::function<void(ImDrawList&)>& draw) {
            return DrawIntoFreshList(windowClip, [&](ImDrawList& list) {
                list.Flags |= ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
                draw(list);
            }).vertices;
        };
        // Radii are the settings times the scale: 10 gives 15, 8 gives 12, and 3 and 5 give 4.5
        // and 7.5.
        ExpectSameVertices(cover, imgui([&](ImDrawList& list) {
                               list.AddImageRounded(kCover, ImVec2(kX + 6, kY + 6), ImVec2(kX + 99, kY + 99),
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32(255, 255, 255, 128),
                                                    c.coverRadius, ImDrawFlags_RoundCornersAll);
                           }));
        ExpectSameVertices(WithRgb(v, kTrack), imgui([&](ImDrawList& list) {
                               list.AddRectFilled(ImVec2(kX + 106.5f, kY + 67.5f), ImVec2(kX + 329.5f, kY + 97.5f),
                                                  kTrack, c.barRadius, ImDrawFlags_RoundCornersAll);
                           }));
        // The fill uses the bar's radius and ends half way along the bar, at 218.
        ExpectSameVertices(WithRgb(v, kFill), imgui([&](ImDrawList& list) {
                               list.AddRectFilled(ImVec2(kX + 106.5f, kY + 67.5f), ImVec2(kX + 218.0f, kY + 97.5f),
                                                  kFill, c.barRadius, ImDrawFlags_RoundCornersAll);
                           }));
    }
}

}  // namespace

