#include "OverlaySettings.h"

#include <cmath>

OverlaySettings overlaySettings;
std::mutex settingsMutex;

namespace {
// Every member's default, for a float that is not a number.
constexpr OverlaySettings kDefaults{};

void Clamp(int& value, int low, int high) {
    if (value > high)
        value = high;
    else if (value < low)
        value = low;
}

// 0 x 1e39 typed into a slider is NaN, and the card draws NaN corners. It
// lies on neither side of the range and says nothing of what was meant, so it
// takes the member's default, which every part of the card draws as designed.
// (A float has no other overload: its default cannot be left out.)
void Clamp(float& value, float low, float high, float fallback) {
    if (std::isnan(value))
        value = fallback;
    else if (value > high)
        value = high;
    else if (value < low)
        value = low;
}
}  // namespace

void ClampSettings() {
    OverlaySettings& s = overlaySettings;
    Clamp(s.globalScale, 0.5f, 2.5f, kDefaults.globalScale);
    Clamp(s.overlayWidth, 175.0f, 600.0f, kDefaults.overlayWidth);
    Clamp(s.overlayHeight, 60.0f, 220.0f, kDefaults.overlayHeight);
    Clamp(s.padding, 0.0f, 24.0f, kDefaults.padding);
    Clamp(s.backgroundRounding, 0.0f, 24.0f, kDefaults.backgroundRounding);
    Clamp(s.albumCoverPadding, 0.0f, 24.0f, kDefaults.albumCoverPadding);
    Clamp(s.albumCoverScale, 0.1f, 1.0f, kDefaults.albumCoverScale);
    Clamp(s.albumCoverRounding, 0.0f, 24.0f, kDefaults.albumCoverRounding);
    Clamp(s.titleXOffset, -120.0f, 120.0f, kDefaults.titleXOffset);
    Clamp(s.titleYOffset, -20.0f, 120.0f, kDefaults.titleYOffset);
    Clamp(s.authorXOffset, -120.0f, 120.0f, kDefaults.authorXOffset);
    Clamp(s.authorYOffset, -20.0f, 140.0f, kDefaults.authorYOffset);
    Clamp(s.scrollSpeed, 5.0f, 180.0f, kDefaults.scrollSpeed);
    Clamp(s.waitTime, 0.0f, 8.0f, kDefaults.waitTime);
    Clamp(s.timeTextOffsetY, 8.0f, 40.0f, kDefaults.timeTextOffsetY);
    Clamp(s.progressHeight, 2.0f, 20.0f, kDefaults.progressHeight);
    Clamp(s.progressRounding, 0.0f, 20.0f, kDefaults.progressRounding);
    Clamp(s.progressSmoothness, 0.5f, 30.0f, kDefaults.progressSmoothness);
    Clamp(s.borderThickness, 0.0f, 6.0f, kDefaults.borderThickness);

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
