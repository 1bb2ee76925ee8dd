#pragma once
// Reads a headless ImGui frame back: every vertex with the command that draws
// it, so tests can look shapes up by colour or texture.
#include <string>
#include <vector>

#include <imgui.h>

struct DrawnVertex {
    ImVec2 pos;
    ImVec2 uv;
    ImU32 col = 0;
    ImVec4 clip;
    ImTextureID texture = nullptr;
    std::string owner;  // the window whose draw list holds it
};

struct Box {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// In buffer order, each vertex once.
std::vector<DrawnVertex> DrawnVertices(const ImDrawData* data);
std::vector<DrawnVertex> WithColour(const std::vector<DrawnVertex>& vertices, ImU32 col);
// Ignores alpha: anti-aliased fringes share the colour with alpha 0.
std::vector<DrawnVertex> WithRgb(const std::vector<DrawnVertex>& vertices, ImU32 col);
std::vector<DrawnVertex> WithTexture(const std::vector<DrawnVertex>& vertices, ImTextureID texture);
std::vector<DrawnVertex> OfWindow(const std::vector<DrawnVertex>& vertices, const std::string& owner);
Box Bounds(const std::vector<DrawnVertex>& vertices);

// The top-left corner of each glyph quad ImDrawList::AddText emits for an
// ASCII text at `pos` under `clip` (glyphs wholly outside are skipped).
std::vector<ImVec2> ExpectedGlyphCorners(const ImFont* font, float size, ImVec2 pos, ImVec4 clip, const char* text);
// The same corners as drawn: every fourth vertex.
std::vector<ImVec2> GlyphCorners(const std::vector<DrawnVertex>& textVertices);

// A run of glyphs on one line, read back from the glyph quads of `font`
// (ASCII only); gaps of whole space advances become spaces.
struct DrawnText {
    std::string text;
    ImVec2 origin;  // the pen position where the run starts
    float width = 0;
    float size = 0;
    ImU32 col = 0;
    std::string owner;
};
std::vector<DrawnText> DrawnTexts(const std::vector<DrawnVertex>& vertices, const ImFont* font);
