#pragma once
// The card's time text, formatted only when the seconds it shows or its
// switches change, measured only when its text or its font's glyphs change:
// most frames reuse both.
#include <imgui.h>

#include "OverlaySettings.h"
#include "overlay/FormatPlaybackTime.h"
#include "overlay/TextRun.h"

class PlaybackTimeText {
public:
    // "-" and the time left, or the elapsed and total times as switched on.
    void Update(const OverlaySettings& s, float progressMs, float durationMs, ImFont* font, float size);
    const char* Text() const { return text_; }
    bool Empty() const { return text_[0] == '\0'; }
    float Width() const { return run_.Width(); }
    void Draw(ImDrawList* drawList, ImVec2 pos, ImU32 colour) const { run_.Draw(drawList, pos, colour); }

private:
    struct Key {
        int elapsed = -1;
        int total = -1;
        bool onlyTimeLeft = false;
        bool elapsedOn = false;
        bool totalOn = false;
        bool operator==(const Key&) const = default;
    };

    void Format(const OverlaySettings& s, int elapsed, int total);

    Key key_;
    char text_[2 * kPlaybackTimeSize + 4] = "";
    TextRun run_;
};
