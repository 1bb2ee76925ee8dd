#include "CompactOverlay.h"

#include <algorithm>
#include <cmath>

#include "Fonts.h"
#include "OverlaySettings.h"
#include "overlay/PackColor.h"

float smoothedProgress = 0.0f;

namespace {

constexpr ImDrawFlags kAllCorners = ImDrawFlags_RoundCornersAll;

// The card draws anti-aliased with a finer curve tolerance than the host may
// use; both belong to the host and go back as found, whichever way Draw leaves.
class DrawStateScope {
public:
    explicit DrawStateScope(ImDrawList* drawList)
        : drawList_(drawList), flags_(drawList->Flags), maxError_(ImGui::GetStyle().CircleTessellationMaxError) {
        drawList_->Flags |= ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedFill;
        if (maxError_ > 0.6f) ImGui::GetStyle().CircleTessellationMaxError = 0.6f;
    }
    ~DrawStateScope() {
        drawList_->Flags = flags_;
        ImGui::GetStyle().CircleTessellationMaxError = maxError_;
    }
    DrawStateScope(const DrawStateScope&) = delete;
    DrawStateScope& operator=(const DrawStateScope&) = delete;

private:
    ImDrawList* drawList_;
    ImDrawListFlags flags_;
    float maxError_;
};

}  // namespace

void CompactOverlay::Draw(const char* title, const char* artists, float progressMs, float durationMs,
                          ImTextureID cover) {
    const OverlaySettings& s = overlaySettings;

    const float scale = s.globalScale > 0.5f ? s.globalScale : 0.5f;
    const float pad = scale * s.padding;
    const float coverPad = std::max(scale * s.albumCoverPadding, 0.0f);
    const float barHeight = std::max(scale * s.progressHeight, 1.0f);
    const float timeOffset = scale * s.timeTextOffsetY;

    // Takes effect from the next frame; this one lays out in the current rectangle.
    ImGui::SetWindowSize(ImVec2(scale * s.overlayWidth, scale * s.overlayHeight));
    const ImVec2 windowPos = ImGui::GetWindowPos();
    const ImVec2 windowSize = ImGui::GetWindowSize();
    const float x = windowPos.x;
    const float y = windowPos.y;
    const float right = x + windowSize.x;
    const float bottom = y + windowSize.y;

    ImDrawList* drawList = ImGui::GetWindowDrawList();
    DrawStateScope drawState(drawList);

    ImFont* titleFont = fontLarge != nullptr ? fontLarge : ImGui::GetFont();
    ImFont* artistsFont = fontRegular != nullptr ? fontRegular : ImGui::GetFont();
    const float titleSize = scale * titleFont->FontSize;
    const float artistsSize = scale * artistsFont->FontSize;

    // Layout. The text column starts after the whole square, however small the
    // cover is drawn inside it.
    const float barTop = bottom - barHeight - pad;
    const bool showCover = s.compactShowAlbumCover && cover != nullptr;
    float textLeft = x + pad;
    float coverSize = 0.0f;
    ImVec2 coverMin;
    if (showCover) {
        const float square = std::max(windowSize.y - 2.0f * coverPad, 0.0f);
        coverSize = square * std::clamp(s.albumCoverScale, 0.1f, 1.0f);
        const float inset = (square - coverSize) * 0.5f;
        coverMin = ImVec2(x + coverPad + inset, y + coverPad + inset);
        textLeft = x + coverPad + square + pad;
    }
    const float availableWidth = std::max(right - textLeft - pad, 0.0f);
    const ImVec2 titlePos(textLeft + scale * s.titleXOffset, y + scale * s.titleYOffset);
    const ImVec2 artistsPos(textLeft + scale * s.authorXOffset, y + scale * s.authorYOffset);

    // Measured again only when a text, its font or its size changed.
    title_.Set(title, titleFont, titleSize);
    artists_.Set(artists, artistsFont, artistsSize);

    // Background, one pixel inside the window; rounding limited to half the
    // shorter side so the corners never overlap.
    const float insetWidth = std::max(right - 1.0f - (x + 1.0f), 0.0f);
    const float insetHeight = std::max(bottom - 1.0f - (y + 1.0f), 0.0f);
    const float roundingLimit = std::max(std::min(insetWidth, insetHeight) * 0.5f - 1.0f, 0.0f);
    drawList->AddRectFilled(ImVec2(x + 1.0f, y + 1.0f), ImVec2(right - 1.0f, bottom - 1.0f),
                            PackColor(s.backgroundColor, s.backgroundAlpha),
                            std::clamp(scale * s.backgroundRounding, 0.0f, roundingLimit), kAllCorners);

    if (showCover) {
        const ImU32 tint = IM_COL32(255, 255, 255, std::clamp(s.albumCoverAlpha, 0, 255));
        cover_.Draw(drawList, cover, coverMin, ImVec2(coverMin.x + coverSize, coverMin.y + coverSize), tint,
                    scale * s.albumCoverRounding);
    }

    // A text wider than its column holds, scrolls left until its end shows,
    // holds, and scrolls back. The phase follows the ImGui clock, so a text that
    // changes mid-scroll carries on from the same point.
    const auto DrawScrollingText = [&](const TextRun& text, ImVec2 pos, float overflow, ImU32 colour) {
        float offset = 0.0f;
        if (overflow > 0.0f) {
            const float wait = std::max(s.waitTime, 0.0f);
            const float speed = std::max(s.scrollSpeed * scale, 1.0f);
            const float travel = overflow / speed;
            const float period = std::max(2.0f * travel + 2.0f * wait, 0.01f);
            const float u = std::fmod(static_cast<float>(ImGui::GetTime()), period);
            if (u < wait)
                offset = 0.0f;
            else if (u < wait + travel)
                offset = (u - wait) * speed;
            else if (u < 2.0f * wait + travel)
                offset = overflow;
            else
                offset = overflow - (u - (2.0f * wait + travel)) * speed;
        }
        text.Draw(drawList, ImVec2(pos.x - offset, pos.y), colour);
    };

    drawList->PushClipRect(ImVec2(textLeft, y), ImVec2(right - pad, barTop - 1.0f), true);
    DrawScrollingText(title_, titlePos, title_.Width() - availableWidth, PackColor(s.titleColor, s.titleAlpha));
    DrawScrollingText(artists_, artistsPos, artists_.Width() - availableWidth, PackColor(s.authorColor, s.authorAlpha));
    drawList->PopClipRect();

    // Progress bar: exponential glide towards the position, framerate-independent.
    const float barRight = std::max(right - pad, textLeft);
    const float barWidth = std::max(barRight - textLeft, 0.0f);
    const float target = std::clamp(durationMs > 0.0f ? progressMs / durationMs : 0.0f, 0.0f, 1.0f);
    const float k = 1.0f - std::exp(-std::max(s.progressSmoothness, 0.01f) * ImGui::GetIO().DeltaTime);
    smoothedProgress = smoothedProgress + k * (target - smoothedProgress);
    const float barRounding = scale * s.progressRounding;
    drawList->AddRectFilled(ImVec2(textLeft, barTop), ImVec2(barRight, barTop + barHeight),
                            PackColor(s.progressBackgroundColor, s.progressBackgroundAlpha), barRounding, kAllCorners);
    drawList->AddRectFilled(ImVec2(textLeft, barTop), ImVec2(textLeft + barWidth * smoothedProgress, barTop + barHeight),
                            PackColor(s.progressColor, s.progressAlpha), barRounding, kAllCorners);

    if (s.showTimeText) {
        time_.Update(s, progressMs, durationMs, artistsFont, artistsSize);
        if (!time_.Empty())
            time_.Draw(drawList, ImVec2(barRight - time_.Width(), barTop - timeOffset),
                       PackColor(s.timeTextColor, s.timeTextAlpha));
    }
}
