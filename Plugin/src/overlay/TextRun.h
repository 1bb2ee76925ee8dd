#pragma once
// One line of the card's text in one font and size, measured once: its width
// and the pen advance of each character. Drawing hands the draw list only the
// glyphs that fall inside its clip rectangle, with exactly the vertices that
// ImDrawList::AddText writes for them, so a long scrolling title costs what
// its visible part costs.
#include <cstddef>
#include <string>
#include <vector>

#include <imgui.h>

class TextRun {
public:
    // Measures again only when the text, the font, the size or a glyph record
    // of the text changed.
    void Set(const char* text, ImFont* font, float size);
    // The width ImFont::CalcTextSizeA gives for the whole text.
    float Width() const { return width_; }
    // As ImDrawList::AddText(font, size, pos, colour, text) would draw it.
    void Draw(ImDrawList* drawList, ImVec2 pos, ImU32 colour) const;

private:
    struct Char {
        ImWchar codepoint;
        float advance;  // glyph advance times the scale, as the renderer adds it
    };
    // The glyph record up to its texture coordinates (flags, codepoint,
    // advance, box): all that the measures read of it. Draw reads the record
    // afresh.
    static constexpr std::size_t kMetricsSize = offsetof(ImFontGlyph, U0);
    // A codepoint of the text and its glyph's metrics when measured.
    struct UsedGlyph {
        ImWchar codepoint;
        unsigned char metrics[kMetricsSize];
    };

    bool SameGlyphs(const ImFont& font) const;
    void Measure(const char* text, ImFont* font, float size);

    std::string text_;
    ImFont* font_ = nullptr;
    float size_ = 0.0f;
    // An atlas build can give the same font other metrics under the same
    // pointers and glyph count, and ImGui counts no builds: the font's size and
    // the records of the text's glyphs are what the measures came from.
    float fontSize_ = 0.0f;
    std::vector<UsedGlyph> used_;
    float width_ = 0.0f;
    std::vector<Char> chars_;
    // Line breaks and other control characters: drawn whole by AddText.
    bool controlCharacters_ = false;
    // Over the text's glyphs, scaled: no glyph reaches further left or right of its pen.
    float minX0_ = 0.0f;
    float maxX1_ = 0.0f;
    bool advancesForward_ = true;
};
