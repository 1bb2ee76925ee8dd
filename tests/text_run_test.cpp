/*
 * Checks that TextRun measures and draws text exactly as ImGui's own font calls do. Each check
 * gives a run its text, font and size, and compares Width() with CalcTextSizeA over the whole
 * string. It then draws the text once with ImDrawList::AddText and once with TextRun::Draw, each
 * into a fresh draw list under the same clip rectangle, and compares the two buffers. The fixture
 * adds the default font and a TTF font and then starts a frame, so the atlas is built before any
 * test body runs. The last test rebuilds that atlas between frames to check that a run picks up
 * the changed metrics.
 */
#include <cfloat>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "DrawnBuffers.h"
#include "Fonts.h"
#include "TestHost.h"
#include "overlay/TextRun.h"

namespace {

class TextRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.InstallFont();
        proggy = ImGui::GetIO().Fonts->AddFontDefault();
        // LoadFont returns a pair whose second member is the font. A null there means the file did
        // not load, and the ASSERT_NE below stops the test before anything uses the font.
        dejaVu = host.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges).second;
        ASSERT_NE(dejaVu, nullptr);
        host.NewFrame();  // builds the atlas
    }
    // Ends the frame that SetUp began. The rebuild test ends and starts frames itself, but it
    // always leaves one open for this call.
    void TearDown() override { host.EndFrame(); }

    TestHost host;
    ImFont* proggy = nullptr;
    ImFont* dejaVu = nullptr;
};

// The card hands the draw list only the glyphs inside the clip; what it
// writes must be what AddText writes for the whole text, vertex for vertex.
TEST_F(TextRunTest, DrawsExactlyWhatAddTextDraws) {
    // The clip is (min x, min y, max x, max y), so x runs from 171 to 320 and y from 50 to 104.
    // Each case position is picked against these edges: for example, 330 is right of 320, and 110
    // is below 104.
    const ImVec4 column(171.0f, 50.0f, 320.0f, 104.0f);
    const char* longTitle = "The Extraordinarily Long Title of a Song That Keeps Going Well Past the Edge";
    struct {
        const char* name;
        bool dejaVuFont;  // else the default font, of whole-pixel advances
        float size;
        const char* text;
        // A position such as 171 - 123.4 = 47.6 puts the pen 123.4 px left of the clip, so the
        // glyphs in those first pixels must be skipped using their advances alone.
        ImVec2 pos;
        ImU32 colour;
    } cases[] = {
        {"fixed advances, inside", false, 13.0f, "Song", ImVec2(171, 58), IM_COL32_WHITE},
        {"fixed advances, scrolled", false, 13.0f, longTitle, ImVec2(171 - 123.4f, 58), IM_COL32_WHITE},
        {"fractional advances at scale 1.37, scrolled", true, 18.0f * 1.37f, longTitle,
         ImVec2(171 - 201.7f, 61.5f), IM_COL32(229, 0, 35, 200)},
        {"fractional advances, start held", true, 18.0f, longTitle, ImVec2(171, 58),
         IM_COL32_WHITE},
        {"negative pen truncated toward zero", true, 18.0f, longTitle, ImVec2(-37.6f, 58),
         IM_COL32_WHITE},
        {"UTF-8 and a glyph the font lacks", true, 14.0f,
         "Beyonc\xC3\xA9 \xE2\x80\x94 D\xC3\xA9j\xC3\xA0 Vu \xE6\x97\xA5\xE6\x9C\xAC and so on and on",
         ImVec2(171 - 40.25f, 80), IM_COL32_WHITE},
        {"malformed UTF-8", true, 14.0f, "ok \xC3 then \xFF more", ImVec2(171, 80), IM_COL32_WHITE},
        {"wholly left of the clip", true, 18.0f, "Song", ImVec2(20, 58), IM_COL32_WHITE},
        {"wholly right of the clip", true, 18.0f, "Song", ImVec2(330, 58), IM_COL32_WHITE},
        {"above the clip", true, 18.0f, "Song", ImVec2(171, 20), IM_COL32_WHITE},
        {"below the clip", true, 18.0f, "Song", ImVec2(171, 110), IM_COL32_WHITE},
        {"line break", true, 18.0f, "two\nlines", ImVec2(171, 50), IM_COL32_WHITE},
        {"tab", true, 18.0f, "a\tb", ImVec2(171, 58), IM_COL32_WHITE},
        {"transparent", true, 18.0f, "Song", ImVec2(171, 58), IM_COL32(255, 255, 255, 0)},
        {"empty", true, 18.0f, "", ImVec2(171, 58), IM_COL32_WHITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImFont* font = c.dejaVuFont ? dejaVu : proggy;
        // A fresh run for each case, so no measurement carries over from the row before.
        TextRun run;
        run.Set(c.text, font, c.size);
        // Exact float equality. With max width FLT_MAX and wrap width -1, wrapping is off, so the
        // run's width must match the unwrapped CalcTextSizeA result bit for bit.
        EXPECT_EQ(run.Width(), font->CalcTextSizeA(c.size, FLT_MAX, -1.0f, c.text).x);
        const DrawnBuffers expected = DrawIntoFreshList(
            column, [&](ImDrawList& list) { list.AddText(font, c.size, c.pos, c.colour, c.text); });
        const DrawnBuffers actual =
            DrawIntoFreshList(column, [&](ImDrawList& list) { run.Draw(&list, c.pos, c.colour); });
        ExpectSameBuffers(actual, expected);
    }
}

// One run is reused across all five Set calls, so each call must measure again whenever the text,
// the font or the size differs from the last one.
TEST_F(TextRunTest, MeasuresAgainWhenTheTextFontOrSizeChanges) {
    TextRun run;
    const auto expectMeasured = [&](const char* text, ImFont* font, float size) {
        run.Set(text, font, size);
        EXPECT_EQ(run.Width(), font->CalcTextSizeA(size, FLT_MAX, -1.0f, text).x);
        const ImVec4 clip(0, 0, 400, 100);
        const DrawnBuffers expected =
            DrawIntoFreshList(clip, [&](ImDrawList& list) { list.AddText(font, size, ImVec2(3, 4), ~0u, text); });
        const DrawnBuffers actual =
            DrawIntoFreshList(clip, [&](ImDrawList& list) { run.Draw(&list, ImVec2(3, 4), ~0u); });
        ExpectSameBuffers(actual, expected);
    };
    // Each SCOPED_TRACE stays in force until the end of the test body. A failure in a later step
    // therefore reports every label up to that step.
    SCOPED_TRACE("first text");
    expectMeasured("Witte Was", dejaVu, 18.0f);
    SCOPED_TRACE("same length, other letters");
    // Same length with one letter changed, so a width cached by length alone would not match.
    expectMeasured("Witte Wam", dejaVu, 18.0f);
    SCOPED_TRACE("longer");
    expectMeasured("Witte Was (Live at the Ziggo Dome)", dejaVu, 18.0f);
    SCOPED_TRACE("other size");
    expectMeasured("Witte Was (Live at the Ziggo Dome)", dejaVu, 27.0f);
    SCOPED_TRACE("other font");
    expectMeasured("Witte Was (Live at the Ziggo Dome)", proggy, 27.0f);
}

// The host may build the atlas again between frames: the same font objects,
// often the same glyph count and addresses, other metrics. Each row rebuilds
// it under a run that keeps its text; the run must then measure and draw as
// the rebuilt font does.
TEST_F(TextRunTest, MeasuresAgainAfterTheAtlasIsRebuilt) {
    // Space to '`': no lower-case letters, which then draw as '?'.
    static const ImWchar kNoLowerCase[] = {0x0020, 0x0060, 0};
    struct {
        const char* name;
        const ImWchar* ranges;
        ImVec2 spacing;
        bool pixelSnap;
        bool sameGlyphCount;
    } rebuilds[] = {
        {"as first built", fontGlyphRanges, ImVec2(0, 0), false, true},
        {"wider glyph spacing", fontGlyphRanges, ImVec2(1.5f, 0), false, true},
        {"advances snapped to whole pixels", fontGlyphRanges, ImVec2(1.5f, 0), true, true},
        {"not snapped again", fontGlyphRanges, ImVec2(1.5f, 0), false, true},
        {"lower-case glyphs dropped", kNoLowerCase, ImVec2(1.5f, 0), false, false},
        {"and gained back while the same text shows", fontGlyphRanges, ImVec2(1.5f, 0), false, false},
        {"as first built again", fontGlyphRanges, ImVec2(0, 0), false, true},
    };
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // Saved so that the texture handle can be put back after each Build, which would otherwise
    // leave the atlas without it.
    const ImTextureID texture = atlas.TexID;
    ImFontConfig* config = nullptr;
    // Finds the config that built dejaVu. Only that font's ranges, spacing and snapping change
    // from row to row.
    for (ImFontConfig& c : atlas.ConfigData)
        if (c.DstFont == dejaVu) config = &c;
    ASSERT_NE(config, nullptr);

    const char* text = "The Extraordinarily Long Title of a Song That Keeps Going";
    // 18 × 1.37 = 24.66 px, a size at which advances are fractional.
    const float size = 18.0f * 1.37f;
    // Scrolled: the run passes over the glyphs left of the clip on its own advances.
    const ImVec2 pos(171 - 201.7f, 61.5f);
    const ImVec4 clip(171.0f, 50.0f, 320.0f, 104.0f);
    TextRun run;
    for (const auto& r : rebuilds) {
        SCOPED_TRACE(r.name);
        const int glyphsBefore = dejaVu->Glyphs.Size;
        // This Set runs before the rebuild, so the run holds metrics of the old atlas. The second
        // Set below passes the same text, font and size, so only a check on the font itself can
        // show that the metrics changed.
        run.Set(text, dejaVu, size);
        // ImGui locks the atlas between NewFrame and EndFrame, so the frame must end before Build.
        host.EndFrame();
        config->GlyphRanges = r.ranges;
        config->GlyphExtraSpacing = r.spacing;
        config->PixelSnapH = r.pixelSnap;
        ASSERT_TRUE(atlas.Build());
        atlas.SetTexID(texture);  // uploaded again under the same handle
        host.NewFrame();
        // The lower-case rows change the glyph count; every other row keeps the count, so those
        // rows check a change of metrics alone.
        EXPECT_EQ(dejaVu->Glyphs.Size == glyphsBefore, r.sameGlyphCount);

        run.Set(text, dejaVu, size);
        EXPECT_EQ(run.Width(), dejaVu->CalcTextSizeA(size, FLT_MAX, -1.0f, text).x);
        const DrawnBuffers expected =
            DrawIntoFreshList(clip, [&](ImDrawList& list) { list.AddText(dejaVu, size, pos, ~0u, text); });
        const DrawnBuffers actual = DrawIntoFreshList(clip, [&](ImDrawList& list) { run.Draw(&list, pos, ~0u); });
        ExpectSameBuffers(actual, expected);
    }
}

}  // namespace
