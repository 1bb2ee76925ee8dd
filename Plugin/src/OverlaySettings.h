#pragma once
// Every setting that decides whether and how the now-playing card is shown.
// One process-wide instance; guarded across threads by settingsMutex, which is
// always taken before SpotifyAPI::dataMutex.
#include <cstdint>
#include <mutex>

enum class DisplayMode : std::uint8_t { Compact = 0 };

struct OverlaySettings {
    // Behaviour
    bool showOverlay = true;
    bool hideWhenNotPlaying = true;
    DisplayMode displayMode = DisplayMode::Compact;

    // Size
    float globalScale = 1.0f;
    float overlayWidth = 225.0f;
    float overlayHeight = 70.0f;
    float padding = 5.0f;

    // Background
    float backgroundRounding = 0.0f;
    float backgroundColor[3] = {0.14f, 0.14f, 0.14f};
    int backgroundAlpha = 255;

    // Album cover
    bool compactShowAlbumCover = false;
    float albumCoverPadding = 4.0f;
    float albumCoverScale = 1.0f;
    float albumCoverRounding = 4.0f;
    int albumCoverAlpha = 255;

    // Title and artists
    float titleColor[3] = {1.0f, 1.0f, 1.0f};
    int titleAlpha = 255;
    float authorColor[3] = {0.9f, 0.9f, 0.9f};
    int authorAlpha = 255;
    float titleXOffset = 0.0f;
    float titleYOffset = 8.0f;
    float authorXOffset = 0.0f;
    float authorYOffset = 30.0f;
    float scrollSpeed = 40.0f;
    float waitTime = 3.0f;

    // Time text
    bool showTimeText = true;
    float timeTextColor[3] = {1.0f, 1.0f, 1.0f};
    int timeTextAlpha = 255;
    float timeTextOffsetY = 16.0f;
    bool showElapsedTime = true;
    bool showTotalDuration = true;
    bool onlyShowTimeLeft = false;

    // Progress bar
    float progressColor[3] = {0.0f, 0.78f, 0.0f};
    int progressAlpha = 255;
    float progressBackgroundColor[3] = {0.22f, 0.22f, 0.22f};
    int progressBackgroundAlpha = 255;
    float progressHeight = 5.0f;
    float progressRounding = 0.0f;
    float progressSmoothness = 10.0f;

    // Read from older files only; never written, drawn or edited.
    int overlayOpacity = 255;
    bool borderEnabled = true;
    float borderThickness = 0.0f;
    float borderColor[3] = {0.0f, 0.0f, 0.0f};
    int borderAlpha = 255;
};

extern OverlaySettings overlaySettings;
extern std::mutex settingsMutex;

// Brings every size, offset, scale, speed, time and alpha back into its range;
// a float that is not a number takes its default. Colour components, switches
// and the display mode are left alone.
void ClampSettings();
