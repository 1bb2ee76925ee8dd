/*
 * Wraps a HostImage made by the installed services. Each accessor checks for a null image, so if
 * the host returns none, the image never loads.
 */
#include "bakkesmod/wrappers/ImageWrapper.h"

#include "Services.h"

ImageWrapper::ImageWrapper(const std::filesystem::path& path, bool canvasLoad, bool imguiLoad)
    : image_(pluginsdk::Services().CreateImage(path, canvasLoad, imguiLoad)) {}

ImageWrapper::~ImageWrapper() = default;

bool ImageWrapper::LoadForImGui(std::function<void(bool)> onLoaded) {
    const bool loaded = image_ != nullptr && image_->LoadForImGui();
    // The callback runs before this returns, with the same result the caller gets back.
    if (onLoaded) onLoaded(loaded);
    return loaded;
}

bool ImageWrapper::IsLoadedForImGui() const { return image_ != nullptr && image_->IsLoadedForImGui(); }

ImTextureID ImageWrapper::GetImGuiTex() const { return image_ != nullptr ? image_->GetImGuiTex() : nullptr; }
