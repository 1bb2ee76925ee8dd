/*
 * Flattens a frame's draw lists into vertices, each tagged with the clip rect and texture of the
 * first command whose indices reach it and with its window's name. It then offers filters, a
 * bounding box and two ways to check text: predicting glyph corners from font metrics, and
 * rebuilding strings from drawn glyph quads. DrawnVertices feeds everything else. The filters keep
 * buffer order, and GlyphCorners and DrawnTexts rely on that, since the four vertices of each
 * glyph quad must stay together and in sequence.
 */
#include "DrawReadback.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

std::vector<DrawnVertex> DrawnVertices(const ImDrawData* data) {
    std::vector<DrawnVertex> out;
    if (data == nullptr) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        // commandOf maps each vertex index to the command that first draws it. Vertices that no
        // index reaches stay null and are dropped below, so the output holds only drawn vertices.
        std::vector<const ImDrawCmd*> commandOf(static_cast<std::size_t>(list->VtxBuffer.Size), nullptr);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices are relative to the command's VtxOffset: an offset of 100 with index 3
                // names vertex 103. The bounds check on the next line skips any index past the
                // vertex buffer.
                const unsigned vertex = cmd.VtxOffset + list->IdxBuffer[static_cast<int>(cmd.IdxOffset + i)];
                // Only the first command is recorded, so a vertex shared by two commands appears
                // once, with the first command's clip and texture.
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
    // The mask keeps the three low bytes and drops the top byte, so two colours that differ only
    // in the top byte match.
    return Filter(vertices, [col](const DrawnVertex& v) { return (v.col & 0x00FFFFFFu) == (col & 0x00FFFFFFu); });
}

std::vector<DrawnVertex> WithTexture(const std::vector<DrawnVertex>& vertices, ImTextureID texture) {
    return Filter(vertices, [texture](const DrawnVertex& v) { return v.texture == texture; });
}

std::vector<DrawnVertex> OfWindow(const std::vector<DrawnVertex>& vertices, const std::string& owner) {
    return Filter(vertices, [&owner](const DrawnVertex& v) { return v.owner == owner; });
}

Box Bounds(const std::vector<DrawnVertex>& vertices) {
    // An empty input gives the all-zero box, not an inverted one.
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
        // The cast through unsigned char keeps bytes above 127 from becoming negative codepoints.
        const ImFontGlyph* glyph = font->FindGlyph(static_cast<ImWchar>(static_cast<unsigned char>(*c)));
        // A glyph the font lacks adds neither a corner nor an advance.
        if (glyph == nullptr) continue;
        if (glyph->Visible) {
            const float x1 = x + glyph->X0 * scale;
            const float x2 = x + glyph->X1 * scale;
            // Only horizontal overlap with the clip is tested, and edges that just touch count as
            // inside.
            if (x1 <= clip.z && x2 >= clip.x) corners.emplace_back(x1, y + glyph->Y0 * scale);
        }
        // The pen advances for invisible glyphs such as a space too, so later glyphs keep their
        // places.
        x += glyph->AdvanceX * scale;
    }
    return corners;
}

std::vector<ImVec2> GlyphCorners(const std::vector<DrawnVertex>& textVertices) {
    std::vector<ImVec2> corners;
    // Takes the first vertex of each group of four, which assumes the top-left vertex leads each
    // quad; a trailing partial group still adds its first vertex.
    for (std::size_t i = 0; i < textVertices.size(); i += 4) corners.push_back(textVertices[i].pos);
    return corners;
}

std::vector<DrawnText> DrawnTexts(const std::vector<DrawnVertex>& vertices, const ImFont* font) {
    // The key is each visible glyph's top-left UV, so a vertex's uv leads back to its glyph.
    // emplace keeps the first glyph when two share a key.
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFontGlyph& glyph : font->Glyphs)
        if (glyph.Visible) byCorner.emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
    const ImFontGlyph* space = font->FindGlyph(' ');

    std::vector<DrawnText> texts;
    float pen = 0;  // where the next glyph of the current run starts
    // A quad is taken at i only when its first uv is a glyph's top-left, its third uv is the same
    // glyph's bottom-right, and all four vertices share a colour. Otherwise the scan moves on by
    // one vertex, so other shapes between texts are skipped.
    for (std::size_t i = 0; i + 3 < vertices.size();) {
        const DrawnVertex& v = vertices[i];
        auto found = byCorner.find(std::make_pair(v.uv.x, v.uv.y));
        const bool quad = found != byCorner.end() && vertices[i + 2].uv.x == found->second->U1 &&
                          vertices[i + 2].uv.y == found->second->V1 && vertices[i + 1].col == v.col &&
                          vertices[i + 2].col == v.col && vertices[i + 3].col == v.col;
        if (!quad) {
            ++i;
            continue;
        }
        const ImFontGlyph& glyph = *found->second;
        const float glyphHeight = glyph.Y1 - glyph.Y0;
        // The drawn scale is the quad's height over the glyph's height: a glyph 10 high drawn 20
        // high gives 2. A zero-height glyph falls back to 1.
        const float scale = glyphHeight != 0 ? (vertices[i + 2].pos.y - v.pos.y) / glyphHeight : 1.0f;
        // Subtracting the scaled glyph offsets recovers the pen position that produced this quad.
        const float penX = v.pos.x - glyph.X0 * scale;
        const float penY = v.pos.y - glyph.Y0 * scale;
        bool joined = false;
        if (!texts.empty()) {
            DrawnText& run = texts.back();
            // gap is measured from where the previous glyph's advance ended. With a space advance
            // of 4 and a gap of 8, spaces is 2, and two spaces join the run.
            const float gap = penX - pen;
            const float spaceWidth = space != nullptr ? space->AdvanceX * scale : 0;
            const float spaces = spaceWidth > 0 ? std::round(gap / spaceWidth) : 0;
            // Joining needs the same colour and owner, a size and baseline equal within 0.01, from
            // 0 to 7 spaces, and a gap that is a whole number of spaces. Otherwise a new run
            // starts here. Without a space glyph, spaceWidth is 0, so only a gap of about 0 joins.
            if (run.col == v.col && run.owner == v.owner && std::fabs(run.size - scale * font->FontSize) < 0.01f &&
                std::fabs(penY - run.origin.y) < 0.01f && spaces >= 0 && spaces < 8 &&
                std::fabs(gap - spaces * spaceWidth) < 0.01f) {
                run.text.append(static_cast<std::size_t>(spaces), ' ');
                joined = true;
            }
        }
        if (!joined) texts.push_back(DrawnText{"", ImVec2(penX, penY), 0, scale * font->FontSize, v.col, v.owner});
        DrawnText& run = texts.back();
        // The codepoint is narrowed to char, so only ASCII reads back correctly.
        run.text += static_cast<char>(glyph.Codepoint);
        pen = penX + glyph.AdvanceX * scale;
        // The width runs from the run's origin to the pen after its last glyph, so it includes
        // that glyph's advance.
        run.width = pen - run.origin.x;
        i += 4;
    }
    return texts;
}
