#pragma once
// The card's cover: ImDrawList::AddImageRounded, whose anti-aliased, rounded
// and UV-shaded polygon is the same frame after frame. The vertices and
// indices of the last call are kept and appended again while the call and the
// draw list's tessellation state stay the same.
#include <vector>

#include <imgui.h>

class RoundedImage {
public:
    // As drawList->AddImageRounded(texture, min, max, (0, 0), (1, 1), tint,
    // rounding, all corners).
    void Draw(ImDrawList* drawList, ImTextureID texture, ImVec2 min, ImVec2 max, ImU32 tint, float rounding);

private:
    struct Key {
        ImTextureID texture = nullptr;
        ImVec2 min, max;
        ImU32 tint = 0;
        float rounding = 0.0f;
        // What AddImageRounded reads besides its arguments: the fill's
        // anti-aliasing and fringe, and the corners' segment counts, which
        // the shared data derives from its circle error alone.
        ImDrawListFlags flags = 0;
        float fringeScale = 0.0f;
        float circleSegmentMaxError = 0.0f;
        bool operator==(const Key& other) const;
    };

    void Append(ImDrawList* drawList) const;

    Key key_;
    bool kept_ = false;
    std::vector<ImDrawVert> vertices_;
    std::vector<unsigned int> indices_;  // from the first vertex of the call
};
