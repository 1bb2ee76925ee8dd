#pragma once
#include <imgui.h>

// One way of drawing the now-playing card into the current ImGui window.
class Overlay {
public:
    virtual ~Overlay() = default;
    virtual void Draw(const char* title, const char* artists, float progressMs, float durationMs,
                      ImTextureID cover) = 0;
};
