/*
 * Formats a count of seconds as m:ss or h:mm:ss into a caller's buffer, cut to fit.
 */
#include "FormatPlaybackTime.h"

#include <fmt/format.h>

std::size_t FormatPlaybackTime(std::int32_t seconds, char* out, std::size_t size) {
    if (size == 0) return 0;
    if (seconds < 0) seconds = 0;
    const std::int32_t hours = seconds / 3600;
    // For 3725 s this gives 1 hour, then (3725 - 3600) / 60 = 2 minutes and 3725 % 60 = 5 seconds,
    // so "1:02:05".
    const std::int32_t minutes = (seconds - 3600 * hours) / 60;
    const std::int32_t secs = seconds % 60;
    // Writing at most size - 1 characters leaves room for the NUL.
    const auto written = hours > 0 ? fmt::format_to_n(out, size - 1, "{}:{:02d}:{:02d}", hours, minutes, secs)
                                   : fmt::format_to_n(out, size - 1, "{}:{:02d}", minutes, secs);
    *written.out = '\0';
    return static_cast<std::size_t>(written.out - out);
}

std::string FormatPlaybackTime(std::int32_t seconds) {
    char text[kPlaybackTimeSize];
    const std::size_t length = FormatPlaybackTime(seconds, text, sizeof text);
    return std::string(text, length);
}
