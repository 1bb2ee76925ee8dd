#pragma once
#include "Overlay.h"
#include "overlay/PlaybackTimeText.h"
#include "overlay/RoundedImage.h"
#include "overlay/TextRun.h"

// The progress ratio the bar shows. It glides towards the track position while
// the card is drawn and is never reset, so a new track glides back from here.
extern float smoothedProgress;

// The now-playing card: background, optional cover, scrolling title and
// artists, smoothed progress bar and time text, drawn with draw-list
// primitives only (no widgets). It keeps nothing that shows between frames
// but smoothedProgress; its members only spare measuring and formatting
// again what did not change.
class CompactOverlay final : public Overlay {
public:
    void Draw(const char* title, const char* artists, float progressMs, float durationMs,
              ImTextureID cover) override;

private:
    RoundedImage cover_;
    TextRun title_;
    TextRun artists_;
    PlaybackTimeText time_;
};
