#pragma once
#include "Overlay.h"

// The progress ratio the bar shows. It glides towards the track position while
// the card is drawn and is never reset, so a new track glides back from here.
extern float smoothedProgress;

// The now-playing card: background, optional cover, scrolling title and
// artists, smoothed progress bar and time text, drawn with draw-list
// primitives only (no widgets).
class CompactOverlay final : public Overlay {
public:
    void Draw(const char* title, const char* artists, float progressMs, float durationMs,
              ImTextureID cover) override;
};
