#pragma once
#include <string>

// Percent-encodes every byte but the unreserved ones of RFC 3986 (ASCII
// letters, digits and "-._~"); a space becomes "%20", never "+".
std::string UrlEncode(const std::string& text);
