#include "OverlaySettings.h"

OverlaySettings overlaySettings;
std::mutex settingsMutex;

namespace {
template <typename T>
void Clamp(T& value, T low, T high) {
    // Two comparisons only: a NaN passes through unchanged.
    if (value > high)
        value = high;
    else if (value < low)
        value = low;
}
}  // namespace

void ClampSettings() {
    OverlaySettings& s = overlaySettings;
    Clamp(s.globalScale, 0.5f, 2.5f);
    Clamp(s.overlayWidth, 175.0f, 600.0f);
    Clamp(s.overlayHeight, 60.0f, 220.0f);
    Clamp(s.padding, 0.0f, 24.0f);
    Clamp(s.backgroundRounding, 0.0f, 24.0f);
    Clamp(s.albumCoverPadding, 0.0f, 24.0f);
    Clamp(s.albumCoverScale, 0.1f, 1.0f);
    Clamp(s.albumCoverRounding, 0.0f, 24.0f);
    Clamp(s.titleXOffset, -120.0f, 120.0f);
    Clamp(s.titleYOffset, -20.0f, 120.0f);
    Clamp(s.authorXOffset, -120.0f, 120.0f);
    Clamp(s.authorYOffset, -20.0f, 140.0f);
    Clamp(s.scrollSpeed, 5.0f, 180.0f);
    Clamp(s.waitTime, 0.0f, 8.0f);
    Clamp(s.timeTextOffsetY, 8.0f, 40.0f);
    Clamp(s.progressHeight, 2.0f, 20.0f);
    Clamp(s.progressRounding, 0.0f, 20.0f);
    Clamp(s.progressSmoothness, 0.5f, 30.0f);
    Clamp(s.borderThickness, 0.0f, 6.0f);

    Clamp(s.overlayOpacity, 0, 255);
    Clamp(s.backgroundAlpha, 0, 255);
    Clamp(s.albumCoverAlpha, 0, 255);
    Clamp(s.titleAlpha, 0, 255);
    Clamp(s.authorAlpha, 0, 255);
    Clamp(s.timeTextAlpha, 0, 255);
    Clamp(s.progressAlpha, 0, 255);
    Clamp(s.progressBackgroundAlpha, 0, 255);
    Clamp(s.borderAlpha, 0, 255);
}
