#include "PackColor.h"

namespace {
// Written so that a NaN lands on 0 instead of reaching the integer conversion.
unsigned ComponentByte(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<unsigned>(value * 255.0f);
}
}  // namespace

ImU32 PackColor(const float (&rgb)[3], int alpha) {
    const unsigned a = alpha < 0 ? 0u : alpha > 255 ? 255u : static_cast<unsigned>(alpha);
    return a << 24 | ComponentByte(rgb[2]) << 16 | ComponentByte(rgb[1]) << 8 | ComponentByte(rgb[0]);
}
