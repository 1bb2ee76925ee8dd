#include "FormatPlaybackTime.h"

#include <fmt/format.h>

std::string FormatPlaybackTime(std::int32_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int32_t hours = seconds / 3600;
    const std::int32_t minutes = (seconds - 3600 * hours) / 60;
    const std::int32_t secs = seconds % 60;
    if (hours > 0) return fmt::format("{}:{:02d}:{:02d}", hours, minutes, secs);
    return fmt::format("{}:{:02d}", minutes, secs);
}
