#include "DrawReadback.h"

#include <algorithm>
#include <cmath>

std::vector<DrawnVertex> DrawnVertices(const ImDrawData* data) {
    std::vector<DrawnVertex> out;
    if (data == nullptr) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        std::vector<const ImDrawCmd*> commandOf(static_cast<std::size_t>(list->VtxBuffer.Size), nullptr);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const unsigned vertex = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
                if (vertex < commandOf.size() && commandOf[vertex] == nullptr) commandOf[vertex] = &cmd;
            }
        }
        for (int v = 0; v < list->VtxBuffer.Size; ++v) {
            const ImDrawCmd* cmd = commandOf[static_cast<std::size_t>(v)];
            if (cmd == nullptr) continue;
            const ImDrawVert& vert = list->VtxBuffer[v];
            out.push_back(DrawnVertex{vert.pos, vert.uv, vert.col, cmd->ClipRect, cmd->TextureId,
                                      list->_OwnerName != nullptr ? list->_OwnerName : ""});
        }
    }
    return out;
}

namespace {
template <typename Pred>
std::vector<DrawnVertex> Filter(const std::vector<DrawnVertex>& vertices, Pred pred) {
    std::vector<DrawnVertex> out;
    std::copy_if(vertices.begin(), vertices.end(), std::back_inserter(out), pred);
    return out;
}
}  // namespace

std::vector<DrawnVertex> WithColour(const std::vector<DrawnVertex>& vertices, ImU32 col) {
    return Filter(vertices, [col](const DrawnVertex& v) { return v.col == col; });
}

std::vector<DrawnVertex> WithRgb(const std::vector<DrawnVertex>& vertices, ImU32 col) {
    return Filter(vertices, [col](const DrawnVertex& v) { return (v.col & 0x00FFFFFFu) == (col & 0x00FFFFFFu); });
}

std::vector<DrawnVertex> WithTexture(const std::vector<DrawnVertex>& vertices, ImTextureID texture) {
    return Filter(vertices, [texture](const DrawnVertex& v) { return v.texture == texture; });
}

std::vector<DrawnVertex> OfWindow(const std::vector<DrawnVertex>& vertices, const std::string& owner) {
    return Filter(vertices, [&owner](const DrawnVertex& v) { return v.owner == owner; });
}

Box Bounds(const std::vector<DrawnVertex>& vertices) {
    if (vertices.empty()) return {};
    Box box{vertices[0].pos.x, vertices[0].pos.y, vertices[0].pos.x, vertices[0].pos.y};
    for (const DrawnVertex& v : vertices) {
        box.minX = std::min(box.minX, v.pos.x);
        box.minY = std::min(box.minY, v.pos.y);
        box.maxX = std::max(box.maxX, v.pos.x);
        box.maxY = std::max(box.maxY, v.pos.y);
    }
    return box;
}

std::vector<ImVec2> ExpectedGlyphCorners(const ImFont* font, float size, ImVec2 pos, ImVec4 clip, const char* text) {
    // ImFont::RenderText snaps the origin to whole pixels.
    const float scale = size / font->FontSize;
    float x = std::floor(pos.x);
    const float y = std::floor(pos.y);
    std::vector<ImVec2> corners;
    for (const char* c = text; *c != '\0'; ++c) {
        const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(static_cast<unsigned char>(*c)));
        if (glyph == nullptr) continue;
        if (glyph->Visible) {
            const float x1 = x + glyph->X0 * scale;
            const float x2 = x + glyph->X1 * scale;
            if (x1 <= clip.z && x2 >= clip.x) corners.emplace_back(x1, y + glyph->Y0 * scale);
        }
        x += glyph->AdvanceX * scale;
    }
    return corners;
}

std::vector<ImVec2> GlyphCorners(const std::vector<DrawnVertex>& textVertices) {
    std::vector<ImVec2> corners;
    for (std::size_t i = 0; i < textVertices.size(); i += 4) corners.push_back(textVertices[i].pos);
    return corners;
}
