#pragma once
#include <string>
#include <utility>

#include <imgui.h>

#include "bakkesmod/sdk_export.h"

// Fonts in the host's ImGui atlas.
class PLUGINSDK_API GuiManagerWrapper {
public:
    // Status of LoadFont: only kFontLoaded means the returned font is usable.
    static constexpr int kFontFailed = 0;
    static constexpr int kFontQueued = 1;
    static constexpr int kFontLoaded = 2;

    // `file` is resolved against the host's own folder; `ranges` must stay valid
    // for the life of the atlas (a static table).
    std::pair<int, ImFont*> LoadFont(const std::string& name, const std::string& file, int size,
                                     ImFontConfig* config, const ImWchar* ranges);
    ImFont* GetFont(const std::string& name);
};
