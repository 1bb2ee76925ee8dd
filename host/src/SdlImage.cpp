/*
 * Uploads an image file to an SDL texture on the first successful LoadForImGui and keeps the
 * texture until destruction.
 */
#include "SdlImage.h"

#include <SDL.h>

#include "DecodedImage.h"

SdlImage::SdlImage(SDL_Renderer* renderer, std::filesystem::path path) : renderer_(renderer), path_(std::move(path)) {}

SdlImage::~SdlImage() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

bool SdlImage::LoadForImGui() {
    // Later calls reuse the texture; a failed decode or texture creation leaves it null, so the
    // next call tries the whole load again.
    if (texture_ != nullptr) return true;
    if (renderer_ == nullptr) return false;
    const hostkit::DecodedImage image = hostkit::DecodeImageFile(path_);
    if (image.empty()) return false;
    SDL_Texture* texture =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (texture == nullptr) return false;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_UpdateTexture(texture, nullptr, image.rgba.data(), image.width * 4);
    texture_ = texture;
    width_ = image.width;
    height_ = image.height;
    return true;
}
