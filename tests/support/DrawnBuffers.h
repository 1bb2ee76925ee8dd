#pragma once
// The raw buffers of one draw list, for comparing a drawing routine with the
// ImGui call it stands in for, bit for bit.
#include <functional>
#include <vector>

#include <imgui.h>

#include "DrawReadback.h"

struct DrawnBuffers {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<ImDrawCmd> commands;
};

// A fresh list of the current context (font texture, `clip`), after `draw`.
DrawnBuffers DrawIntoFreshList(ImVec4 clip, const std::function<void(ImDrawList&)>& draw);
// Every vertex the same floats, every index and command the same.
void ExpectSameBuffers(const DrawnBuffers& actual, const DrawnBuffers& expected);
// One shape read back from a frame against the vertices of ImGui's own call:
// the same floats and colours, in the same order.
void ExpectSameVertices(const std::vector<DrawnVertex>& drawn, const std::vector<ImDrawVert>& expected);
