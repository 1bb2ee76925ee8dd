/*
 * Builds a tiny in-memory PNG with stb_image_write, and writes byte strings to disk, creating
 * folders as needed.
 */
#include "ImageBytes.h"

#include <fstream>

#include <stb_image_write.h>

std::string PngBytes() {
    // Three bytes per pixel and two pixels per row: red, green, blue and white.
    const unsigned char pixels[2 * 2 * 3] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::string out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            // The writer may deliver the file in several chunks, and each call appends its chunk.
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
        },
        &out, 2, 2, 3, pixels, 2 * 3);
    return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parent folders are created first. A failed write on the stream is not reported.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
