/*
 * Draws a backdrop straight onto a draw list the size of the display: a menu screen for
 * GameState::Menu, and a pitch scene for every other state, with the ball, cars and clock moving
 * with the seconds passed in. Everything comes from the size and time of each call, with no state
 * kept between frames, so the same inputs always give the same picture. Freeplay shows one car and
 * a label; the other match states add a second car and a scoreboard whose scores depend on whether
 * the state is OnlineMatch.
 */
#include "Scene.h"

#include <cmath>
#include <cstdio>

namespace {

ImU32 Rgb(int r, int g, int b, int a = 255) { return IM_COL32(r, g, b, a); }

// `at` is the car's bottom centre; at scale 1 the body is 70 by 24, and the wheels sit on the
// bottom edge a third of the width either side of centre.
void Car(ImDrawList* draw, ImVec2 at, float scale, ImU32 body, ImU32 trim) {
    const float w = 70 * scale, h = 24 * scale;
    draw->AddRectFilled(ImVec2(at.x - w / 2, at.y - h), ImVec2(at.x + w / 2, at.y), body, 6 * scale);
    // The cabin's bottom edge uses an unscaled +2, so it overlaps the body by 2 pixels at every
    // scale.
    draw->AddRectFilled(ImVec2(at.x - w / 4, at.y - h - 12 * scale), ImVec2(at.x + w / 5, at.y - h + 2), trim,
                        4 * scale);
    for (float dx : {-w / 3, w / 3}) {
        draw->AddCircleFilled(ImVec2(at.x + dx, at.y), 9 * scale, Rgb(20, 20, 24));
        draw->AddCircleFilled(ImVec2(at.x + dx, at.y), 4 * scale, Rgb(120, 120, 130));
    }
}

void Text(ImDrawList* draw, float size, ImVec2 at, ImU32 colour, const char* text) {
    draw->AddText(ImGui::GetFont(), size, at, colour, text);
}

void Pitch(ImDrawList* draw, ImVec2 size, GameState state, double t) {
    // The horizon sits 38% of the way down, at y 273.6 on a 720-high display, with the stands
    // filling the 70 pixels above it.
    const float horizon = size.y * 0.38f;
    draw->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(size.x, horizon), Rgb(16, 30, 70), Rgb(16, 30, 70),
                                  Rgb(70, 110, 170), Rgb(70, 110, 170));
    // Stands with a crowd, and the arena's walls around the pitch.
    draw->AddRectFilled(ImVec2(0, horizon - 70), ImVec2(size.x, horizon), Rgb(32, 34, 44));
    draw->AddRectFilled(ImVec2(0, horizon), size, Rgb(28, 60, 40));
    // A fixed seed puts the 420 crowd dots in the same places every frame, spread across the width
    // and within 58 pixels of a band that starts 64 above the horizon.
    unsigned seed = 12345;
    for (int i = 0; i < 420; ++i) {
        seed = seed * 1103515245u + 12345u;
        const float x = static_cast<float>((seed >> 8) % 10000) / 10000.0f * size.x;
        seed = seed * 1103515245u + 12345u;
        const float y = horizon - 64 + static_cast<float>((seed >> 8) % 1000) / 1000.0f * 58;
        const ImU32 c = (i % 3 == 0) ? Rgb(60, 110, 220) : (i % 3 == 1) ? Rgb(230, 130, 40) : Rgb(200, 200, 200);
        draw->AddCircleFilled(ImVec2(x, y), 2.5f, c);
    }
    // The pitch in perspective, in stripes.
    const int stripes = 10;
    for (int i = 0; i < stripes; ++i) {
        const float y0 = horizon + (size.y - horizon) * i / stripes;
        const float y1 = horizon + (size.y - horizon) * (i + 1) / stripes;
        // Insets shrink linearly from 18% of the width at the horizon to zero at the bottom, so
        // each stripe is a trapezoid that widens downward; at 1280 wide the top stripe starts
        // 230.4 in from each side.
        const float inset0 = size.x * 0.18f * (1 - static_cast<float>(i) / stripes);
        const float inset1 = size.x * 0.18f * (1 - static_cast<float>(i + 1) / stripes);
        const ImU32 c = i % 2 ? Rgb(46, 130, 60) : Rgb(56, 146, 70);
        draw->AddQuadFilled(ImVec2(inset0, y0), ImVec2(size.x - inset0, y0), ImVec2(size.x - inset1, y1),
                            ImVec2(inset1, y1), c);
    }
    const ImU32 line = Rgb(235, 240, 235, 200);
    const float midY = horizon + (size.y - horizon) * 0.5f;
    draw->AddLine(ImVec2(size.x / 2, horizon), ImVec2(size.x / 2, size.y), line, 3);
    // The centre circle is an ellipse of 48 segments, with radius 130 across and 55 down.
    for (int i = 0; i < 48; ++i) {
        const float a0 = static_cast<float>(i) / 48 * 6.2831853f, a1 = static_cast<float>(i + 1) / 48 * 6.2831853f;
        draw->AddLine(ImVec2(size.x / 2 + std::cos(a0) * 130, midY + std::sin(a0) * 55),
                      ImVec2(size.x / 2 + std::cos(a1) * 130, midY + std::sin(a1) * 55), line, 3);
    }
    // Goals.
    draw->AddRect(ImVec2(size.x * 0.05f, midY - 60), ImVec2(size.x * 0.12f, midY + 40), Rgb(90, 150, 255), 0, 0, 4);
    draw->AddRect(ImVec2(size.x * 0.88f, midY - 60), ImVec2(size.x * 0.95f, midY + 40), Rgb(255, 150, 60), 0, 0, 4);

    // The ball and the cars move with time.
    const float bx = size.x / 2 + std::sin(static_cast<float>(t) * 0.9f) * size.x * 0.28f;
    const float by = midY + std::cos(static_cast<float>(t) * 1.3f) * 60;
    draw->AddCircleFilled(ImVec2(bx + 6, by + 26), 20, Rgb(0, 0, 0, 70));
    draw->AddCircleFilled(ImVec2(bx, by), 22, Rgb(230, 230, 230));
    draw->AddCircle(ImVec2(bx, by), 22, Rgb(150, 150, 150), 0, 3);
    Car(draw, ImVec2(bx - 160 + std::sin(static_cast<float>(t) * 2) * 30, by + 80), 1.3f, Rgb(40, 90, 220),
        Rgb(20, 40, 120));
    if (state != GameState::Freeplay)
        Car(draw, ImVec2(bx + 190, by + 40 + std::cos(static_cast<float>(t) * 1.7f) * 20), 1.1f, Rgb(235, 120, 30),
            Rgb(140, 60, 10));

    // The scoreboard, top centre.
    if (state == GameState::Freeplay) {
        Text(draw, 26, ImVec2(size.x / 2 - 60, 16), Rgb(255, 255, 255), "FREEPLAY");
        return;
    }
    // The clock counts down from 5:00 and wraps every 300 seconds: t = 65 leaves 235 seconds,
    // shown as "3:55", and t = 0 shows "5:00".
    const int total = 300 - static_cast<int>(t) % 300;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", total / 60, total % 60);
    const float cx = size.x / 2;
    draw->AddRectFilled(ImVec2(cx - 150, 10), ImVec2(cx + 150, 56), Rgb(10, 12, 20, 220), 6);
    draw->AddRectFilled(ImVec2(cx - 150, 10), ImVec2(cx - 90, 56), Rgb(40, 90, 220), 6);
    draw->AddRectFilled(ImVec2(cx + 90, 10), ImVec2(cx + 150, 56), Rgb(235, 120, 30), 6);
    // The scores are fixed text: 2-2 in an online match and 1-0 in any other match state.
    Text(draw, 28, ImVec2(cx - 128, 18), Rgb(255, 255, 255), state == GameState::OnlineMatch ? "2" : "1");
    Text(draw, 28, ImVec2(cx + 112, 18), Rgb(255, 255, 255), state == GameState::OnlineMatch ? "2" : "0");
    Text(draw, 28, ImVec2(cx - 30, 18), Rgb(255, 255, 255), clock);
    if (state == GameState::OnlineMatch)
        Text(draw, 16, ImVec2(cx - 62, 60), Rgb(255, 230, 120), "RANKED DOUBLES");
}

void Menu(ImDrawList* draw, ImVec2 size, double t) {
    draw->AddRectFilledMultiColor(ImVec2(0, 0), size, Rgb(20, 24, 48), Rgb(60, 20, 70), Rgb(10, 10, 20),
                                  Rgb(18, 30, 60));
    Text(draw, 44, ImVec2(size.x * 0.06f, size.y * 0.12f), Rgb(255, 255, 255), "MAIN MENU");
    const char* items[] = {"PLAY", "TRAINING", "GARAGE", "ITEM SHOP", "SETTINGS", "QUIT"};
    // The first item is drawn highlighted; the items are stacked 54 pixels apart from 26% of the
    // way down.
    for (int i = 0; i < 6; ++i) {
        const ImVec2 a(size.x * 0.06f, size.y * 0.26f + i * 54.0f);
        draw->AddRectFilled(a, ImVec2(a.x + 260, a.y + 44), i == 0 ? Rgb(60, 120, 240, 230) : Rgb(255, 255, 255, 30),
                            4);
        Text(draw, 24, ImVec2(a.x + 16, a.y + 9), Rgb(255, 255, 255), items[i]);
    }
    // A car on a turntable.
    const ImVec2 c(size.x * 0.62f, size.y * 0.62f);
    draw->AddCircleFilled(ImVec2(c.x, c.y + 10), 190, Rgb(255, 255, 255, 18), 64);
    // The car's scale swings between 2.4 and 2.8 with sin(t).
    Car(draw, c, 2.6f + 0.2f * static_cast<float>(std::sin(t)), Rgb(40, 90, 220), Rgb(20, 40, 120));
}

}  // namespace

void DrawScene(ImDrawList* draw, ImVec2 size, GameState state, double seconds) {
    if (state == GameState::Menu)
        Menu(draw, size, seconds);
    else
        Pitch(draw, size, state, seconds);
}
