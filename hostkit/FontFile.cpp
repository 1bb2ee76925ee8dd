/*
 * Locates a plugin's font file and checks that its bytes form a font stb_truetype can open before
 * ImGui sees them. HoldsFont reads big-endian fields, bounds the table directory with TablesFit,
 * then lets stb_truetype confirm; FontFileProblem applies this to a file read with ReadFileBytes.
 */
#include "FontFile.h"

#include <stb_truetype.h>

#include <cstdint>

#include "FileBytes.h"

namespace hostkit {
namespace {

// Big-endian, as font files store numbers, e.g. bytes 01 02 give 258; callers bound the index
// first.
std::uint32_t U16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

std::uint32_t U32(std::string_view b, std::size_t at) { return U16(b, at) << 16 | U16(b, at + 2); }

bool Fits(std::string_view b, std::uint64_t offset, std::uint64_t length) {
    // Compares length against the room left after offset, so offset plus length cannot overflow.
    return offset <= b.size() && length <= b.size() - offset;
}

// The offset table at `at` and every table it lists lie inside the bytes, and
// the records stb_truetype reads from "head", "maxp" and "cmap" on opening do too.
bool TablesFit(std::string_view b, std::size_t at) {
    // The header is 12 bytes with the table count at +4; each entry is 16 bytes with offset at +8
    // and length at +12.
    if (!Fits(b, at, 12)) return false;
    const std::uint32_t count = U16(b, at + 4);
    if (!Fits(b, at + 12, 16ull * count)) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = at + 12 + 16 * static_cast<std::size_t>(i);
        const std::string_view tag = b.substr(entry, 4);
        const std::uint32_t offset = U32(b, entry + 8), length = U32(b, entry + 12);
        if (!Fits(b, offset, length)) return false;
        if ((tag == "head" && length < 54) || (tag == "maxp" && length < 6)) return false;
        // cmap needs 4 bytes, then 8 per encoding record, counted at +2; e.g. 3 records need 28
        // bytes.
        if (tag == "cmap" && (length < 4 || 4 + 8ull * U16(b, offset + 2) > length)) return false;
    }
    return true;
}

}  // namespace

std::filesystem::path ResolveFontFile(const std::filesystem::path& pluginFolder, const std::string& file) {
    return (pluginFolder / file).lexically_normal();
}

std::filesystem::path FallbackFontFile() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

bool HoldsFont(std::string_view bytes) {
    // stb_truetype takes offsets as int, so anything larger is refused.
    if (bytes.size() < 12 || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
    std::size_t first = 0;
    if (bytes.substr(0, 4) == "ttcf") {
        if (bytes.size() < 16 || U32(bytes, 8) == 0) return false;
        // A collection: its font count at +8 must be nonzero, and the first font's directory lies
        // at the offset stored at +12.
        first = U32(bytes, 12);
    }
    if (!TablesFit(bytes, first)) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // stb_truetype's own idea of font 0 must be the directory just checked.
    if (stbtt_GetFontOffsetForIndex(data, 0) != static_cast<int>(first)) return false;
    stbtt_fontinfo info;
    return stbtt_InitFont(&info, data, static_cast<int>(first)) != 0;
}

std::string FontFileProblem(const std::filesystem::path& file) {
    std::string bytes;
    if (std::string problem = ReadFileBytes(file, bytes); !problem.empty()) return problem;
    return HoldsFont(bytes) ? std::string() : "holds no font";
}

}  // namespace hostkit
