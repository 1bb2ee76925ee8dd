/*
 * Edits float RGB settings and an integer alpha through one ImGui four-channel swatch, clamping
 * values on the way in and on the way out.
 */
#include "ColorEditWithAlpha.h"

#include <imgui.h>

namespace {
// NaN lands on 0.
float Clamp01(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }
}  // namespace

float AlphaToUnit(int alpha) { return Clamp01(static_cast<float>(alpha) / 255.0f); }

int AlphaFromUnit(float unit) { return static_cast<int>(Clamp01(unit) * 255.0f + 0.5f); }

bool ColorEditWithAlpha(const char* label, float (&rgb)[3], int* alpha) {
    float colour[4] = {Clamp01(rgb[0]), Clamp01(rgb[1]), Clamp01(rgb[2]), AlphaToUnit(*alpha)};
    if (!ImGui::ColorEdit4(label, colour, ImGuiColorEditFlags_NoInputs)) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(colour[i]);
    *alpha = AlphaFromUnit(colour[3]);
    return true;
}
