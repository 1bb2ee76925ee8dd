#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include <imgui.h>

#include "bakkesmod/sdk_export.h"

namespace pluginsdk {
class HostImage;
}

// An image file made drawable by the host's renderer.
class PLUGINSDK_API ImageWrapper {
public:
    ImageWrapper(const std::filesystem::path& path, bool canvasLoad = false, bool imguiLoad = false);
    ~ImageWrapper();
    ImageWrapper(const ImageWrapper&) = delete;
    ImageWrapper& operator=(const ImageWrapper&) = delete;

    // Starts making the image usable for ImGui; the callback may run before this returns.
    bool LoadForImGui(std::function<void(bool)> onLoaded);
    bool IsLoadedForImGui() const;
    // Null until loaded.
    ImTextureID GetImGuiTex() const;

private:
    std::unique_ptr<pluginsdk::HostImage> image_;
};
