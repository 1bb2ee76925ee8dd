#pragma once

// One colour swatch (the picker opens on a click) over an RGB triple and an
// integer alpha 0..255. Shows them clamped; writes back only when edited,
// clamped, with the alpha rounded so that every integer alpha survives a
// round trip unchanged. True in the frame the user changed the colour.
bool ColorEditWithAlpha(const char* label, float (&rgb)[3], int* alpha);

// The alpha as the editor shows it (0..1) and back.
float AlphaToUnit(int alpha);
int AlphaFromUnit(float unit);
