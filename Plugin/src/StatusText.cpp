#include "StatusText.h"

namespace {
// Longest full text, in UTF-8 bytes, that the game's status line takes whole.
constexpr std::size_t kMaxFullTextBytes = 30;
}

std::string BuildStatusText(const std::string& title, const std::string& artists) {
    std::string text = "LT: " + title + " by " + artists;
    if (text.size() > kMaxFullTextBytes) text = "LT: " + title;
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}
