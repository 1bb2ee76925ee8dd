#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// "m:ss", or "h:mm:ss" from an hour on; a negative count reads as 0.
std::string FormatPlaybackTime(std::int32_t seconds);

// The same text into `out` (always NUL-terminated, cut to fit); returns its
// length. kPlaybackTimeSize bytes hold the text of any count.
inline constexpr std::size_t kPlaybackTimeSize = 16;
std::size_t FormatPlaybackTime(std::int32_t seconds, char* out, std::size_t size);
