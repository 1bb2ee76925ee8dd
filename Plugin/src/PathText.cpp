#include "PathText.h"

std::string PathText(const std::filesystem::path& path) {
    try {
        std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (...) {
        // A wide path that does not convert: still say something.
        return "(unprintable path)";
    }
}
