/*
 * Produces synthetic square cover images in memory. Pixels draws an RGB gradient tinted by a seed,
 * and MakeJpeg and MakePng pass it to stb's encoders, which hand the encoded bytes to Append.
 */
#include "CoverImages.h"

#include <stb_image_write.h>

#include <vector>

namespace fakeservice {

namespace {

std::vector<unsigned char> Pixels(int size, std::uint32_t seed) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 3);
    // The seed's low three bytes give the base red, green and blue. For example, seed 0x0000FF
    // gives r=255, g=0, b=0.
    const int r = static_cast<int>(seed & 0xFF), g = static_cast<int>((seed >> 8) & 0xFF),
              b = static_cast<int>((seed >> 16) & 0xFF);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * size + x) * 3];
            // Red is the mean of the base value and a ramp across x. For size 300, x=150 and
            // r=255: (255+127)/2 = 191.
            p[0] = static_cast<unsigned char>((r + x * 255 / size) / 2);
            p[1] = static_cast<unsigned char>((g + y * 255 / size) / 2);
            p[2] = static_cast<unsigned char>(b);
        }
    return pixels;
}

void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string MakeJpeg(int size, std::uint32_t seed) {
    std::string bytes;
    const auto pixels = Pixels(size, seed);
    // Encodes at JPEG quality 85.
    stbi_write_jpg_to_func(Append, &bytes, size, size, 3, pixels.data(), 85);
    return bytes;
}

std::string MakePng(int size, std::uint32_t seed) {
    std::string bytes;
    const auto pixels = Pixels(size, seed);
    // The row stride is size*3 bytes, because Pixels packs its rows with no padding.
    stbi_write_png_to_func(Append, &bytes, size, size, 3, pixels.data(), size * 3);
    return bytes;
}

}  // namespace fakeservice
