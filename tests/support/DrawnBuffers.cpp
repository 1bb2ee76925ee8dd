/*
 * Draws a routine into a standalone ImDrawList of the current ImGui context and compares draw
 * buffers exactly. Both the list's shared data and the font atlas TexID come from the current
 * context, so one must be current, with its font texture set, before the call. Vertex floats and
 * clip rects are compared with memcmp, so values must match to the bit: 0.0 and -0.0 count as
 * different.
 */
#include "DrawnBuffers.h"

#include <cstring>

#include <gtest/gtest.h>
#include <imgui_internal.h>

DrawnBuffers DrawIntoFreshList(ImVec4 clip, const std::function<void(ImDrawList&)>& draw) {
    ImDrawList list(ImGui::GetDrawListSharedData());
    // Resetting puts the list in its start-of-frame state, so the texture and clip pushes below
    // shape its first command.
    list._ResetForNewFrame();
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    list.PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w));
    draw(list);
    DrawnBuffers drawn;
    // The buffers are copied out because the list is destroyed when the function returns.
    drawn.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
    drawn.indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
    drawn.commands.assign(list.CmdBuffer.begin(), list.CmdBuffer.end());
    return drawn;
}

void ExpectSameBuffers(const DrawnBuffers& actual, const DrawnBuffers& expected) {
    // ASSERT returns on a size mismatch, so the loop never indexes past the shorter vector.
    ASSERT_EQ(actual.vertices.size(), expected.vertices.size());
    for (std::size_t i = 0; i < actual.vertices.size(); ++i)
        EXPECT_EQ(std::memcmp(&actual.vertices[i], &expected.vertices[i], sizeof(ImDrawVert)), 0) << "vertex " << i;
    EXPECT_EQ(actual.indices, expected.indices);
    ASSERT_EQ(actual.commands.size(), expected.commands.size());
    for (std::size_t i = 0; i < actual.commands.size(); ++i) {
        const ImDrawCmd& a = actual.commands[i];
        const ImDrawCmd& e = expected.commands[i];
        EXPECT_EQ(a.ElemCount, e.ElemCount) << "command " << i;
        EXPECT_EQ(a.IdxOffset, e.IdxOffset) << "command " << i;
        EXPECT_EQ(a.VtxOffset, e.VtxOffset) << "command " << i;
        EXPECT_EQ(a.TextureId, e.TextureId) << "command " << i;
        // Of each command, only element count, offsets, texture and clip are compared; the clip is
        // also compared to the bit.
        EXPECT_EQ(std::memcmp(&a.ClipRect, &e.ClipRect, sizeof(ImVec4)), 0) << "command " << i;
    }
}

void ExpectSameVertices(const std::vector<DrawnVertex>& drawn, const std::vector<ImDrawVert>& expected) {
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(std::memcmp(&drawn[i].pos, &expected[i].pos, sizeof(ImVec2)), 0) << "vertex " << i;
        EXPECT_EQ(std::memcmp(&drawn[i].uv, &expected[i].uv, sizeof(ImVec2)), 0) << "vertex " << i;
        EXPECT_EQ(drawn[i].col, expected[i].col) << "vertex " << i;
    }
}
