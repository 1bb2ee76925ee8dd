/*
 * Builds the demo playlist as a cycle of timed slots and answers, for any elapsed time, the reply
 * of the slot that time falls in. The cycle repeats, so the playlist plays forever.
 */
#include "DemoPlaylist.h"

#include <algorithm>
#include <string>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// isExplicit and isLocal stay false; a caller sets them afterwards, as the local track does.
fakeservice::Track MakeTrack(const char* id, const char* name, std::vector<std::string> artists, const char* album,
                             std::int32_t durationMs, std::vector<std::string> images) {
    fakeservice::Track t;
    t.id = id;
    t.name = name;
    t.artists = std::move(artists);
    t.album = album;
    t.durationMs = durationMs;
    t.images = std::move(images);
    return t;
}

}  // namespace

std::vector<PlaylistSlot> DemoPlaylist() {
    using fakeservice::CoverUrl;
    using Kind = PlaylistSlot::Kind;
    // The first image is the one the plugin shows: each track leads with another size.
    const fakeservice::Track golden =
        MakeTrack("4uLU6hMCjMI75M1A2tKUQC", "Golden Hour", {"Ava Stone"}, "Daybreak", 214000,
                  {CoverUrl(640, 101), CoverUrl(300, 101), CoverUrl(64, 101)});
    // Leads with the 300 cover and has no 640 one.
    const fakeservice::Track yoasobi =
        MakeTrack("3dPtXHP0oXQ4HCWHsOA9js", "夜に駆ける", {"YOASOBI"}, "THE BOOK", 261000,
                  {CoverUrl(300, 303), CoverUrl(64, 303)});
    const fakeservice::Track kino =
        MakeTrack("2W1lQJbrsQhBSuJa3Hl1Mb", "Звезда по имени Солнце", {"Кино"}, "Звезда по имени Солнце", 225000,
                  {CoverUrl(64, 202)});
    // The ".png" tail makes this address end unlike the other covers.
    const fakeservice::Track coffee =
        MakeTrack("0VjIjW4GlUZAMYd2vXMi3b", "Coffee ☕ & Rain", {"Lo-Fi Café", "Mellow ★ Beats"}, "Rainy Days",
                  158000, {CoverUrl(640, 404) + ".png"});
    const fakeservice::Track longTitle = MakeTrack(
        "1ei3hzQmrgealgRKFxIcWn",
        "The Extraordinarily Long Title of a Song That Keeps Going Well Past the Edge of the Card",
        {"The Verbose Orchestra", "Friends of the Long Name Society"}, "Run-On Sentences", 402000,
        {CoverUrl(640, 505), CoverUrl(300, 505)});
    fakeservice::Track local = MakeTrack("", "Voice Memo 2026-12-01", {"Me, Myself & My Phone"}, "Local Files",
                                         95000, {});
    local.isLocal = true;

    // Slot lengths add up to a 52-second cycle: 8+7+3+7+4+7+10+6.
    return {
        {Kind::Playing, golden, seconds(8), 61000},
        {Kind::Playing, yoasobi, seconds(7), 130000},
        {Kind::Nothing, {}, seconds(3), 0},
        {Kind::Playing, kino, seconds(7), 12000},
        {Kind::Paused, kino, seconds(4), 19000},
        {Kind::Playing, coffee, seconds(7), 5000},
        {Kind::Playing, longTitle, seconds(10), 200000},
        {Kind::Playing, local, seconds(6), 30000},
    };
}

fakeservice::Reply PlaylistReplyAt(const std::vector<PlaylistSlot>& slots, std::chrono::milliseconds elapsed,
                                   std::int64_t nowMs) {
    milliseconds cycle{0};
    for (const PlaylistSlot& slot : slots) cycle += slot.length;
    // An empty or zero-length cycle answers nothing playing, and this check also keeps the modulo
    // below from dividing by zero.
    if (slots.empty() || cycle.count() <= 0) return fakeservice::NothingPlaying();
    // Walks the slots, subtracting each length until one holds the remainder. With the demo list
    // and 20 s elapsed, into is 20000: minus 8000, minus 7000, minus 3000 leaves 2000 inside the
    // playing kino slot, giving progress 12000 + 2000 = 14000.
    milliseconds into = elapsed % cycle;
    for (const PlaylistSlot& slot : slots) {
        if (into >= slot.length) {
            into -= slot.length;
            continue;
        }
        switch (slot.kind) {
            case PlaylistSlot::Kind::Nothing:
                return fakeservice::NothingPlaying();
            case PlaylistSlot::Kind::Paused:
                // A paused slot keeps its start progress for the whole slot.
                return fakeservice::TrackReply(slot.track, slot.startProgressMs, false, nowMs);
            case PlaylistSlot::Kind::Playing: {
                // Progress is computed in 64 bits and capped at the track's duration before
                // narrowing, so a slot that runs past the end reports the track as finished.
                const auto progress = static_cast<std::int64_t>(slot.startProgressMs) + into.count();
                return fakeservice::TrackReply(
                    slot.track, static_cast<std::int32_t>(std::min<std::int64_t>(progress, slot.track.durationMs)),
                    true, nowMs);
            }
        }
    }
    // Reached only if no slot claims the remaining time.
    return fakeservice::NothingPlaying();
}
