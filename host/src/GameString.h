#pragma once
// The game's 16-byte string record, as the game lays it out (little-endian):
// the host's own copy of the format, independent of any plugin.
#include <cstddef>
#include <cstdint>

struct GameString {
    char16_t* data = nullptr;  // units ending in a zero unit; null when empty
    std::int32_t count = 0;    // units including the zero
    std::int32_t capacity = 0;
};
static_assert(sizeof(GameString) == 16 && offsetof(GameString, count) == 8 && offsetof(GameString, capacity) == 12);
