/*
 * Builds the card's time text from whole seconds. It formats the text again only when those
 * seconds or the switches change, and hands the text to TextRun on every call.
 */
#include "PlaybackTimeText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

void PlaybackTimeText::Update(const OverlaySettings& s, float progressMs, float durationMs, ImFont* font,
                              float size) {
    // From the raw position, not the smoothed bar.
    const int total = std::max(static_cast<int>(durationMs / 1000.0f), 0);
    // Clamping into 0..total keeps a position reported past the end from showing time left below
    // zero.
    const int elapsed = std::clamp(static_cast<int>(progressMs / 1000.0f), 0, total);
    const Key key{elapsed, total, s.onlyShowTimeLeft, s.showElapsedTime, s.showTotalDuration};
    // The initial key holds -1 seconds, so the first call always formats.
    if (key != key_) {
        key_ = key;
        Format(s, elapsed, total);
    }
    run_.Set(text_, font, size);
}

void PlaybackTimeText::Format(const OverlaySettings& s, int elapsed, int total) {
    char* out = text_;
    char* const end = text_ + sizeof text_;
    if (s.onlyShowTimeLeft) {
        *out++ = '-';
        // The '-' already took one byte, so the time gets only the space after it.
        out += FormatPlaybackTime(std::max(total - elapsed, 0), out, static_cast<std::size_t>(end - out));
    } else {
        if (s.showElapsedTime) out += FormatPlaybackTime(elapsed, out, static_cast<std::size_t>(end - out));
        if (s.showTotalDuration) {
            // The separator goes in only after an elapsed time, as in "1:23 / 3:45"; a total shown
            // alone gets none.
            if (out != text_) {
                std::memcpy(out, " / ", 3);
                out += 3;
            }
            out += FormatPlaybackTime(total, out, static_cast<std::size_t>(end - out));
        }
    }
    *out = '\0';
}
