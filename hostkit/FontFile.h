#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace hostkit {

// The font a plugin names, resolved against the host's plugin folder (plugins
// name "../../font.ttf", i.e. a file beside the host's own folder).
std::filesystem::path ResolveFontFile(const std::filesystem::path& pluginFolder, const std::string& file);

// Debian's DejaVu Sans, used when the user has no font of their own.
std::filesystem::path FallbackFontFile();

// True when the bytes hold a TrueType or OpenType font (or a collection whose
// first font is one) that stb_truetype, ImGui's rasteriser, can open. ImGui
// asserts on bytes that hold no font, so a host asks this first. The table
// directory and the head, maxp and cmap records are checked against the size
// before stb_truetype reads them; outlines (glyf, CFF) and metrics are not, so
// this tells a font from other files, not a sound font from a crafted one.
bool HoldsFont(std::string_view bytes);

// Why the file cannot be given to ImGui as a font ("does not exist", "holds no
// font", ...), or empty when it can.
std::string FontFileProblem(const std::filesystem::path& file);

}  // namespace hostkit
