/*
 * Decodes an image file with stb_image into RGBA bytes, or an empty image on failure.
 */
#include "DecodedImage.h"

#include <stb_image.h>

namespace hostkit {

DecodedImage DecodeImageFile(const std::filesystem::path& path) {
    DecodedImage image;
    int channels = 0;
    unsigned char* pixels = stbi_load(path.string().c_str(), &image.width, &image.height, &channels, 4);
    if (pixels == nullptr) return DecodedImage{};
    // Four bytes per pixel whatever the file holds, e.g. 10x2 gives 80 bytes.
    image.rgba.assign(pixels, pixels + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(pixels);
    return image;
}

}  // namespace hostkit
