#pragma once
// A host image: the file decoded with stb_image into an SDL texture, which is
// what ImGui's SDL renderer backend takes as a texture id.
#include <filesystem>

#include "pluginsdk/HostServices.h"

struct SDL_Renderer;
struct SDL_Texture;

class SdlImage final : public pluginsdk::HostImage {
public:
    SdlImage(SDL_Renderer* renderer, std::filesystem::path path);
    ~SdlImage() override;
    SdlImage(const SdlImage&) = delete;
    SdlImage& operator=(const SdlImage&) = delete;

    // Decodes and uploads on the calling (drawing) thread; false when the
    // file is not an image.
    bool LoadForImGui() override;
    bool IsLoadedForImGui() const override { return texture_ != nullptr; }
    ImTextureID GetImGuiTex() const override { return texture_; }

    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    SDL_Renderer* renderer_;
    std::filesystem::path path_;
    SDL_Texture* texture_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
