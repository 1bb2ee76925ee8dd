#pragma once
#include <cstdint>
#include <string>

// "m:ss", or "h:mm:ss" from an hour on; a negative count reads as 0.
std::string FormatPlaybackTime(std::int32_t seconds);
