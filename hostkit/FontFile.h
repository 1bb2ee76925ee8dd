#pragma once
#include <filesystem>
#include <string>

namespace hostkit {

// The font a plugin names, resolved against the host's plugin folder (plugins
// name "../../font.ttf", i.e. a file beside the host's own folder).
std::filesystem::path ResolveFontFile(const std::filesystem::path& pluginFolder, const std::string& file);

// Debian's DejaVu Sans, used when the user has no font of their own.
std::filesystem::path FallbackFontFile();

}  // namespace hostkit
