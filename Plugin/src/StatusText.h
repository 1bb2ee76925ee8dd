#pragma once
#include <string>

// The presence text for a title and its artists: "LT: {title} by {artists}",
// or "LT: {title}" when that would be longer than 30 bytes. The text ends at
// its first zero byte.
std::string BuildStatusText(const std::string& title, const std::string& artists);
