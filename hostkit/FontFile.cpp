#include "FontFile.h"

namespace hostkit {

std::filesystem::path ResolveFontFile(const std::filesystem::path& pluginFolder, const std::string& file) {
    return (pluginFolder / file).lexically_normal();
}

std::filesystem::path FallbackFontFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace hostkit
