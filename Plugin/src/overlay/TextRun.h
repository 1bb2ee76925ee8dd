#pragma once
// One line of the card's text in one font and size, measured once: its width
// and the pen advance of each character. Drawing hands the draw list only the
// glyphs that fall inside its clip rectangle, with exactly the vertices that
// ImDrawList::AddText writes for them, so a long scrolling title costs what
// its visible part costs.
#include <string>
#include <vector>

#include <imgui.h>

class TextRun {
public:
    // Measures again only when the text, the font or the size changed.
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

    std::string text_;
    ImFont* font_ = nullptr;
    float size_ = 0.0f;
    int glyphCount_ = -1;  // of the font when measured: a rebuilt font is measured again
    float width_ = 0.0f;
    std::vector<Char> chars_;
    // Line breaks and other control characters: drawn whole by AddText.
    bool controlCharacters_ = false;
    // Over the text's glyphs, scaled: no glyph reaches further left or right of its pen.
    float minX0_ = 0.0f;
    float maxX1_ = 0.0f;
    bool advancesForward_ = true;
};
