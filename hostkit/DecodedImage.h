#pragma once
#include <filesystem>
#include <vector>

namespace hostkit {

// An image file decoded to 8-bit RGBA; empty when the file is not an image.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    bool empty() const { return rgba.empty(); }
};

DecodedImage DecodeImageFile(const std::filesystem::path& path);

}  // namespace hostkit
