#include "Fonts.h"

ImFont* fontLarge = nullptr;
ImFont* fontRegular = nullptr;

// Latin, Cyrillic, Greek, Arabic, Hebrew, CJK, Hangul, the Indic scripts, Thai,
// Vietnamese and the common symbol blocks.
const ImWchar fontGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
    0x0100, 0x017F,  // Latin Extended-A
    0x0180, 0x024F,  // Latin Extended-B
    0x0250, 0x02AF,  // IPA Extensions
    0x0400, 0x04FF,  // Cyrillic
    0x0500, 0x052F,  // Cyrillic Supplement
    0x2DE0, 0x2DFF,  // Cyrillic Extended-A
    0xA640, 0xA69F,  // Cyrillic Extended-B
    0x0370, 0x03FF,  // Greek and Coptic
    0x0600, 0x06FF,  // Arabic
    0x0750, 0x077F,  // Arabic Supplement
    0x08A0, 0x08FF,  // Arabic Extended-A
    0xFB50, 0xFDFF,  // Arabic Presentation Forms-A
    0xFE70, 0xFEFF,  // Arabic Presentation Forms-B
    0x0590, 0x05FF,  // Hebrew
    0x3000, 0x30FF,  // CJK Symbols and Punctuation, Hiragana, Katakana
    0x31F0, 0x31FF,  // Katakana Phonetic Extensions
    0x3200, 0x32FF,  // Enclosed CJK Letters and Months
    0x3400, 0x4DBF,  // CJK Unified Ideographs Extension A
    0x4E00, 0x9FFF,  // CJK Unified Ideographs
    0xF900, 0xFAFF,  // CJK Compatibility Ideographs
    0xAC00, 0xD7AF,  // Hangul Syllables
    0x1100, 0x11FF,  // Hangul Jamo
    0x3130, 0x318F,  // Hangul Compatibility Jamo
    0x0900, 0x097F,  // Devanagari
    0x0980, 0x09FF,  // Bengali
    0x0A00, 0x0A7F,  // Gurmukhi
    0x0A80, 0x0AFF,  // Gujarati
    0x0B00, 0x0B7F,  // Oriya
    0x0B80, 0x0BFF,  // Tamil
    0x0C00, 0x0C7F,  // Telugu
    0x0C80, 0x0CFF,  // Kannada
    0x0D00, 0x0D7F,  // Malayalam
    0x0E00, 0x0E7F,  // Thai
    0x1EA0, 0x1EFF,  // Latin Extended Additional (Vietnamese)
    0x2000, 0x206F,  // General Punctuation
    0x2070, 0x209F,  // Superscripts and Subscripts
    0x20A0, 0x20CF,  // Currency Symbols
    0x2100, 0x214F,  // Letterlike Symbols
    0x2150, 0x218F,  // Number Forms
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical Operators
    0x2300, 0x23FF,  // Miscellaneous Technical
    0x2400, 0x243F,  // Control Pictures
    0x2440, 0x245F,  // Optical Character Recognition
    0x2460, 0x24FF,  // Enclosed Alphanumerics
    0x2500, 0x257F,  // Box Drawing
    0x2580, 0x259F,  // Block Elements
    0x25A0, 0x25FF,  // Geometric Shapes
    0x2600, 0x26FF,  // Miscellaneous Symbols
    0x2700, 0x27BF,  // Dingbats
    0x27C0, 0x27EF,  // Miscellaneous Mathematical Symbols-A
    0x27F0, 0x27FF,  // Supplemental Arrows-A
    0x2800, 0x28FF,  // Braille Patterns
    0,
};
