/*
 * Decodes UTF-8 byte by byte. ASCII passes straight through. Otherwise the lead byte sets the
 * sequence length, its payload bits and the smallest value allowed for that length. Continuation
 * bytes are then folded in six bits at a time. Invalid results become U+FFFD, and values above
 * U+FFFF are split into a surrogate pair.
 */
#include "Utf16.h"

namespace {
constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // No byte ever yields more than one unit (a 4-byte sequence gives 2), so the input size is an
    // upper bound.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length;
        char32_t cp;
        char32_t minimum;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, minimum = 0x10000;
        } else {
            // Reached for a stray continuation byte (10xxxxxx) or for a byte from F8 upward.
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        // Consume the continuation bytes that are there; a sequence cut short
        // is one replacement and decoding resumes at the offending byte.
        std::size_t used = 1;
        while (used < length && i + used < text.size() &&
               IsContinuation(static_cast<unsigned char>(text[i + used]))) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
            ++used;
        }
        i += used;
        // Example: C0 80 decodes to 0, which is below 0x80, so it is overlong and becomes one
        // replacement.
        if (used < length || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            continue;
        }
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Example: U+1F600 becomes 0xF600 here, and the pair is D83D then DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}
