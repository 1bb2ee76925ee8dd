// The Windows build has no libstb: the image reader and writer and the font
// reader that the hosts and tests use are compiled from Debian's headers.
// (ImGui's own copy of the font reader is static to imgui_draw.cpp.)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
