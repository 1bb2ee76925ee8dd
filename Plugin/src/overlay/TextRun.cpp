#include "TextRun.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include <imgui_internal.h>

namespace {
// ImFont::FindGlyph, inlined: it runs for every glyph drawn.
const ImFontGlyph* FindGlyph(const ImFont& font, ImWchar c) {
    if (c >= font.IndexLookup.Size) return font.FallbackGlyph;
    const ImWchar i = font.IndexLookup.Data[c];
    return i == static_cast<ImWchar>(-1) ? font.FallbackGlyph : &font.Glyphs.Data[i];
}
}  // namespace

void TextRun::Set(const char* text, ImFont* font, float size) {
    if (font == font_ && size == size_ && text_ == text && SameGlyphs(*font)) return;
    Measure(text, font, size);
}

// Each frame, one look-up per distinct character of the text: the atlas is
// rebuilt only between frames, and CalcTextSizeA's advance table is built
// from these same records.
bool TextRun::SameGlyphs(const ImFont& font) const {
    // Without a fallback the font is not built: nothing measured on it holds.
    if (font.FontSize != fontSize_ || font.FallbackGlyph == nullptr) return false;
    const int lookupSize = font.IndexLookup.Size;
    const ImWchar* const lookup = font.IndexLookup.Data;
    const ImFontGlyph* const glyphs = font.Glyphs.Data;
    const ImFontGlyph* const fallback = font.FallbackGlyph;
    for (const UsedGlyph& used : used_) {
        const ImWchar i = used.codepoint < lookupSize ? lookup[used.codepoint] : static_cast<ImWchar>(-1);
        const ImFontGlyph* glyph = i == static_cast<ImWchar>(-1) ? fallback : glyphs + i;
        if (std::memcmp(glyph, used.metrics, kMetricsSize) != 0) return false;
    }
    return true;
}

void TextRun::Measure(const char* text, ImFont* font, float size) {
    text_ = text;
    font_ = font;
    size_ = size;
    fontSize_ = font->FontSize;
    width_ = font->CalcTextSizeA(size, FLT_MAX, -1.0f, text).x;

    // The same decoding and scale as ImFont::RenderText.
    const float scale = size / font->FontSize;
    used_.clear();
    chars_.clear();
    controlCharacters_ = false;
    minX0_ = FLT_MAX;
    maxX1_ = -FLT_MAX;
    advancesForward_ = true;
    const char* end = text_.c_str() + text_.size();
    for (const char* s = text_.c_str(); s < end;) {
        unsigned int c = static_cast<unsigned int>(*s);
        if (c < 0x80) {
            s += 1;
        } else {
            s += ImTextCharFromUtf8(&c, s, end);
            if (c == 0) break;
        }
        const auto codepoint = static_cast<ImWchar>(c);
        const ImFontGlyph* glyph = FindGlyph(*font, codepoint);
        if (std::none_of(used_.begin(), used_.end(), [&](const UsedGlyph& u) { return u.codepoint == codepoint; })) {
            UsedGlyph& used = used_.emplace_back(UsedGlyph{codepoint, {}});
            if (glyph != nullptr) std::memcpy(used.metrics, glyph, kMetricsSize);
        }
        // After a control character only the width's glyphs are noted: AddText draws it all.
        if (c < 32) controlCharacters_ = true;
        if (controlCharacters_ || glyph == nullptr) continue;
        const float advance = glyph->AdvanceX * scale;
        chars_.push_back(Char{codepoint, advance});
        advancesForward_ = advancesForward_ && advance >= 0.0f;
        if (glyph->Visible) {
            minX0_ = std::min(minX0_, glyph->X0 * scale);
            maxX1_ = std::max(maxX1_, glyph->X1 * scale);
        }
    }
}

// ImFont::RenderText for one line without wrapping or fine clipping, except
// that the characters before the first that can reach into the clip rectangle
// are passed over on their cached advance, and the walk ends at the first that
// starts past it. The pen adds every advance in the same order, so each glyph
// lands on the same float as there.
void TextRun::Draw(ImDrawList* drawList, ImVec2 pos, ImU32 colour) const {
    if (controlCharacters_) {
        drawList->AddText(font_, size_, pos, colour, text_.c_str());
        return;
    }
    if ((colour & IM_COL32_A_MASK) == 0 || text_.empty()) return;
    IM_ASSERT(font_->ContainerAtlas->TexID == drawList->_CmdHeader.TextureId);

    const ImVec4 clip = drawList->_CmdHeader.ClipRect;
    const float y = IM_FLOOR(pos.y);
    const float scale = size_ / font_->FontSize;
    if (y > clip.w || y + font_->FontSize * scale < clip.y) return;

    // Locals throughout: the vertex stores below could alias any member.
    const ImFont& font = *font_;
    const float minX0 = minX0_;
    const float maxX1 = maxX1_;
    const bool advancesForward = advancesForward_;
    float x = IM_FLOOR(pos.x);
    const Char* c = chars_.data();
    const Char* const end = c + chars_.size();
    while (c != end && x + maxX1 < clip.x) x += (c++)->advance;
    if (c == end) return;

    const int reserved = static_cast<int>(end - c);
    const int idxExpectedSize = drawList->IdxBuffer.Size + reserved * 6;
    drawList->PrimReserve(reserved * 6, reserved * 4);
    ImDrawVert* vtxWrite = drawList->_VtxWritePtr;
    ImDrawIdx* idxWrite = drawList->_IdxWritePtr;
    unsigned int vtxCurrentIdx = drawList->_VtxCurrentIdx;
    const ImU32 untinted = colour | ~IM_COL32_A_MASK;

    for (; c != end; ++c) {
        if (advancesForward && x + minX0 > clip.z) break;
        const ImFontGlyph* glyph = FindGlyph(font, c->codepoint);
        if (glyph == nullptr) continue;
        const float advance = glyph->AdvanceX * scale;
        if (glyph->Visible) {
            const float x1 = x + glyph->X0 * scale;
            const float x2 = x + glyph->X1 * scale;
            if (x1 <= clip.z && x2 >= clip.x) {
                const float y1 = y + glyph->Y0 * scale;
                const float y2 = y + glyph->Y1 * scale;
                const float u0 = glyph->U0, v0 = glyph->V0, u1 = glyph->U1, v1 = glyph->V1;
                const ImU32 glyphColour = glyph->Colored ? untinted : colour;
                const auto base = static_cast<ImDrawIdx>(vtxCurrentIdx);
                idxWrite[0] = base;
                idxWrite[1] = static_cast<ImDrawIdx>(base + 1);
                idxWrite[2] = static_cast<ImDrawIdx>(base + 2);
                idxWrite[3] = base;
                idxWrite[4] = static_cast<ImDrawIdx>(base + 2);
                idxWrite[5] = static_cast<ImDrawIdx>(base + 3);
                vtxWrite[0] = ImDrawVert{ImVec2(x1, y1), ImVec2(u0, v0), glyphColour};
                vtxWrite[1] = ImDrawVert{ImVec2(x2, y1), ImVec2(u1, v0), glyphColour};
                vtxWrite[2] = ImDrawVert{ImVec2(x2, y2), ImVec2(u1, v1), glyphColour};
                vtxWrite[3] = ImDrawVert{ImVec2(x1, y2), ImVec2(u0, v1), glyphColour};
                vtxWrite += 4;
                vtxCurrentIdx += 4;
                idxWrite += 6;
            }
        }
        x += advance;
    }

    // Give back what clipped and blank glyphs left unused, as RenderText does.
    drawList->VtxBuffer.Size = static_cast<int>(vtxWrite - drawList->VtxBuffer.Data);
    drawList->IdxBuffer.Size = static_cast<int>(idxWrite - drawList->IdxBuffer.Data);
    drawList->CmdBuffer[drawList->CmdBuffer.Size - 1].ElemCount -= idxExpectedSize - drawList->IdxBuffer.Size;
    drawList->_VtxWritePtr = vtxWrite;
    drawList->_IdxWritePtr = idxWrite;
    drawList->_VtxCurrentIdx = vtxCurrentIdx;
}
