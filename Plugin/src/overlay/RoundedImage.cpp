/*
 * Keeps the polygon that AddImageRounded emits for the cover and replays it while the arguments
 * and the list's tessellation state match. A fresh call is sliced out of the list's buffers, with
 * its indices rebased to the call's first vertex. Append reserves the same counts, copies the
 * vertices as they are and rebases the indices onto the list's current vertex. Transparent or
 * unrounded images skip the cache.
 */
#include "RoundedImage.h"

#include <cstring>

#include <imgui_internal.h>

bool RoundedImage::Key::operator==(const Key& other) const {
    return texture == other.texture && min.x == other.min.x && min.y == other.min.y && max.x == other.max.x &&
           max.y == other.max.y && tint == other.tint && rounding == other.rounding && flags == other.flags &&
           fringeScale == other.fringeScale && circleSegmentMaxError == other.circleSegmentMaxError;
}

void RoundedImage::Draw(ImDrawList* drawList, ImTextureID texture, ImVec2 min, ImVec2 max, ImU32 tint,
                        float rounding) {
    const Key key{texture,         min, max, tint, rounding, drawList->Flags, drawList->_FringeScale,
                  drawList->_Data->CircleSegmentMaxError};
    // Transparent or square, AddImageRounded writes no polygon worth keeping.
    if ((tint & IM_COL32_A_MASK) == 0 || rounding <= 0.0f) {
        drawList->AddImageRounded(texture, min, max, ImVec2(0, 0), ImVec2(1, 1), tint, rounding,
                                  ImDrawFlags_RoundCornersAll);
        return;
    }
    // kept_ is false until a call has been kept, so a matching key alone never replays.
    if (kept_ && key == key_) {
        // The kept triangles assume the cover's texture, so that texture is pushed around them
        // only when the list's current one differs.
        const bool pushTexture = texture != drawList->_CmdHeader.TextureId;
        if (pushTexture) drawList->PushTextureID(texture);
        Append(drawList);
        if (pushTexture) drawList->PopTextureID();
        return;
    }

    // These mark where this call's output starts, so it can be cut out of the shared buffers
    // afterwards.
    const int vtxStart = drawList->VtxBuffer.Size;
    const int idxStart = drawList->IdxBuffer.Size;
    const unsigned int firstIndex = drawList->_VtxCurrentIdx;
    const unsigned int vtxOffset = drawList->_CmdHeader.VtxOffset;
    drawList->AddImageRounded(texture, min, max, ImVec2(0, 0), ImVec2(1, 1), tint, rounding,
                              ImDrawFlags_RoundCornersAll);
    // A list that passed 64k vertices restarted its indices: keep nothing then.
    kept_ = drawList->_CmdHeader.VtxOffset == vtxOffset;
    key_ = key;
    if (!kept_) return;
    vertices_.assign(drawList->VtxBuffer.Data + vtxStart, drawList->VtxBuffer.Data + drawList->VtxBuffer.Size);
    indices_.clear();
    for (int i = idxStart; i < drawList->IdxBuffer.Size; ++i)
        indices_.push_back(drawList->IdxBuffer.Data[i] - firstIndex);
}

// What AddConvexPolyFilled and ShadeVertsLinearUV wrote, in one reservation
// as there.
void RoundedImage::Append(ImDrawList* drawList) const {
    if (vertices_.empty()) return;
    const int vtxCount = static_cast<int>(vertices_.size());
    const int idxCount = static_cast<int>(indices_.size());
    drawList->PrimReserve(idxCount, vtxCount);
    // Vertices hold positions, UVs and colours but no indices, so they copy unchanged.
    std::memcpy(drawList->_VtxWritePtr, vertices_.data(), vertices_.size() * sizeof(ImDrawVert));
    const unsigned int first = drawList->_VtxCurrentIdx;
    ImDrawIdx* idx = drawList->_IdxWritePtr;
    // A kept index of 2 with a current vertex index of 100 becomes 102.
    for (const unsigned int index : indices_) *idx++ = static_cast<ImDrawIdx>(first + index);
    drawList->_VtxWritePtr += vtxCount;
    drawList->_IdxWritePtr += idxCount;
    // Moving the current index past these vertices keeps the indices of later primitives pointing
    // at their own vertices.
    drawList->_VtxCurrentIdx += static_cast<unsigned int>(vtxCount);
}
