// The check the hosts make before ImGui gets a font file's bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "FileBytes.h"
#include "FontFile.h"

namespace {

// ReadFileBytes returns an empty string on success and a message otherwise; a failure is recorded
// with the path, and the test goes on with whatever bytes holds.
std::string Read(const std::filesystem::path& file) {
    std::string bytes;
    EXPECT_EQ(hostkit::ReadFileBytes(file, bytes), "") << file;
    return bytes;
}

// Writes the low 16 bits of v big-endian at `at`, as font files store numbers; the char casts drop
// higher bits, so 0xFFFF becomes the bytes FF FF.
void PutU16(std::string& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v);
}

// A big-endian 32-bit write as two halves: 0x12345678 puts 12 34 at `at` and 56 78 at `at + 2`.
void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
    PutU16(b, at, v >> 16);
    PutU16(b, at + 2, v & 0xFFFF);
}

// Reads a big-endian 32-bit number; casting each byte to unsigned char keeps bytes of 0x80 and
// above from sign-extending into the higher bits.
std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// A collection of one font: the header, then the font with its table offsets
// moved by the header's size (they count from the start of the file).
std::string CollectionOf(std::string font) {
    // Bytes 4 and 5 hold the table count; the 16-byte table records start at 12, and each record's
    // offset field is 8 bytes in, so record i's offset lies at 12 + 16*i + 8.
    const std::uint32_t tables = static_cast<unsigned char>(font[4]) << 8 | static_cast<unsigned char>(font[5]);
    for (std::uint32_t i = 0; i < tables; ++i) PutU32(font, 12 + 16 * i + 8, U32(font, 12 + 16 * i + 8) + 16);
    // Sixteen bytes; the fields the test later overwrites are the font count at 8 and the first
    // font's offset at 12, which points just past this header.
    std::string header("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16);
    return header + font;
}

TEST(FontFileTest, TellsFontsFromOtherBytes) {
    const std::string dejaVu = Read(hostkit::FallbackFontFile());
    ASSERT_GT(dejaVu.size(), 1000u);
    std::string tooManyTables = dejaVu;
    // A table count of 0xFFFF, whose records alone would need 12 + 16 × 65535 bytes.
    PutU16(tooManyTables, 4, 0xFFFF);
    std::string tableBeyondTheEnd = dejaVu;
    // The first table's offset is put 4 bytes before the end, so any table longer than 4 bytes
    // runs past the file.
    PutU32(tableBeyondTheEnd, 12 + 8, static_cast<std::uint32_t>(dejaVu.size()) - 4);
    std::string notATag = dejaVu;
    notATag.replace(0, 4, "abcd");
    std::string emptyCollection = CollectionOf(dejaVu);
    PutU32(emptyCollection, 8, 0);
    std::string collectionPointingOut = CollectionOf(dejaVu);
    // The first font's offset is set near 2^32, far beyond the file.
    PutU32(collectionPointingOut, 12, 0xFFFFFFF0u);
    struct {
        const char* name;
        std::string bytes;
        bool font;
    } cases[] = {
        {"DejaVu Sans", dejaVu, true},
        {"a collection of it", CollectionOf(dejaVu), true},
        {"IPA Gothic (CJK)", Read("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"), true},
        {"empty", "", false},
        {"text", "not a font, though long enough to be one's header\n", false},
        {"header only", dejaVu.substr(0, 12), false},
        {"cut inside the tables", dejaVu.substr(0, dejaVu.size() / 2), false},
        {"more tables than bytes", tooManyTables, false},
        {"a table past the end", tableBeyondTheEnd, false},
        {"unknown version tag", notATag, false},
        {"collection of no font", emptyCollection, false},
        {"collection pointing past its end", collectionPointingOut, false},
    };
    // Each row is traced by name, so a failing row names itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostkit::HoldsFont(c.bytes), c.font);
    }
}

}  // namespace
