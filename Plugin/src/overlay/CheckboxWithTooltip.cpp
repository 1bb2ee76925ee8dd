/*
 * Draws an ImGui checkbox and, while it is hovered, a plain-text tooltip next to it.
 */
#include "CheckboxWithTooltip.h"

#include <imgui.h>

bool CheckboxWithTooltip(const char* label, bool* value, const char* tooltip) {
    const bool changed = ImGui::Checkbox(label, value);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(tooltip);
        ImGui::EndTooltip();
    }
    return changed;
}
