#pragma once

// An ImGui checkbox on `value` that shows `tooltip` (plain text, never a
// format) while hovered. True in the frame the user toggled it.
bool CheckboxWithTooltip(const char* label, bool* value, const char* tooltip);
