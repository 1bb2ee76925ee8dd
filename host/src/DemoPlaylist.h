#pragma once
// What the built-in fake service plays: a short cycle of tracks in several
// scripts, covers of different sizes, a local file, a pause, and silence
// between two tracks.
#include <chrono>
#include <cstdint>
#include <vector>

#include "ServiceReplies.h"

struct PlaylistSlot {
    enum class Kind { Playing, Paused, Nothing };
    Kind kind = Kind::Playing;
    fakeservice::Track track;
    std::chrono::milliseconds length{0};
    // Where the track stands when the slot begins.
    std::int32_t startProgressMs = 0;
};

std::vector<PlaylistSlot> DemoPlaylist();

// The currently-playing reply `elapsed` into the cycle of `slots`.
fakeservice::Reply PlaylistReplyAt(const std::vector<PlaylistSlot>& slots, std::chrono::milliseconds elapsed,
                                   std::int64_t nowMs);
