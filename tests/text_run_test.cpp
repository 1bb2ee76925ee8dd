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
        dejaVu = host.LoadFont("FontLarge", "../../font.ttf", 18, nullptr, fontGlyphRanges).second;
        ASSERT_NE(dejaVu, nullptr);
        host.NewFrame();  // builds the atlas
    }
    void TearDown() override { host.EndFrame(); }

    TestHost host;
    ImFont* proggy = nullptr;
    ImFont* dejaVu = nullptr;
};

// The card hands the draw list only the glyphs inside the clip; what it
// writes must be what AddText writes for the whole text, vertex for vertex.
TEST_F(TextRunTest, DrawsExactlyWhatAddTextDraws) {
    const ImVec4 column(171.0f, 50.0f, 320.0f, 104.0f);
    const char* longTitle = "The Extraordinarily Long Title of a Song That Keeps Going Well Past the Edge";
    struct {
        const char* name;
        bool dejaVuFont;  // else the default font, of whole-pixel advances
        float size;
        const char* text;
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
        TextRun run;
        run.Set(c.text, font, c.size);
        EXPECT_EQ(run.Width(), font->CalcTextSizeA(c.size, FLT_MAX, -1.0f, c.text).x);
        const DrawnBuffers expected = DrawIntoFreshList(
            column, [&](ImDrawList& list) { list.AddText(font, c.size, c.pos, c.colour, c.text); });
        const DrawnBuffers actual =
            DrawIntoFreshList(column, [&](ImDrawList& list) { run.Draw(&list, c.pos, c.colour); });
        ExpectSameBuffers(actual, expected);
    }
}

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
    SCOPED_TRACE("first text");
    expectMeasured("Witte Was", dejaVu, 18.0f);
    SCOPED_TRACE("same length, other letters");
    expectMeasured("Witte Wam", dejaVu, 18.0f);
    SCOPED_TRACE("longer");
    expectMeasured("Witte Was (Live at the Ziggo Dome)", dejaVu, 18.0f);
    SCOPED_TRACE("other size");
    expectMeasured("Witte Was (Live at the Ziggo Dome)", dejaVu, 27.0f);
    SCOPED_TRACE("other font");
    expectMeasured("Witte Was (Live at the Ziggo Dome)", proggy, 27.0f);
}

}  // namespace
