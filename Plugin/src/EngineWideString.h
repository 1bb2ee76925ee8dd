#pragma once
#include <cstddef>
#include <cstdint>

// The game's string record: 16 bytes, little-endian.
struct EngineWideString {
    char16_t* data = nullptr;    // 16-bit units ending in a zero unit; null when empty
    std::int32_t count = 0;      // units including the terminating zero
    std::int32_t capacity = 0;   // units allocated
};
static_assert(sizeof(EngineWideString) == 16, "the game's record is 16 bytes");
static_assert(offsetof(EngineWideString, count) == 8 && offsetof(EngineWideString, capacity) == 12,
              "field offsets are the game's");

// Where the presence text sits in the SetRichPresence parameter block.
inline constexpr std::size_t kPresenceTextOffset = 8;
