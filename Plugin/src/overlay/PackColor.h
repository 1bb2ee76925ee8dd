#pragma once
#include <imgui.h>

// An RGB triple (nominally 0..1) and an alpha (nominally 0..255) packed as
// ImGui packs colours: red in the low byte, alpha in the high byte. Each
// component is clamped, scaled by 255 and truncated, never rounded.
ImU32 PackColor(const float (&rgb)[3], int alpha);
