#pragma once
#include <imgui.h>

// Handles of "FontLarge" and "FontRegular"; null while missing. Loaded in
// onLoad, looked up again by name while null, read by the card.
extern ImFont* fontLarge;
extern ImFont* fontRegular;

// The glyph ranges of both fonts: (first, last) pairs, ended by a single 0.
extern const ImWchar fontGlyphRanges[];
