/*
 * Tests the demo playlist and PlaylistReplyAt, which turns a moment in the repeating cycle of
 * slots into a fake now-playing reply. The reply is status 204 for a Nothing slot, and otherwise
 * JSON with the track name, is_playing and progress_ms. The tests check that moments wrap around
 * the cycle, that the demo covers each case the card draws, and that progress stops at the track's
 * duration.
 */
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "DemoPlaylist.h"

namespace {

using std::chrono::milliseconds;

TEST(DemoPlaylistTest, FollowsTheSlotsAndCycles) {
    const std::vector<PlaylistSlot> slots = DemoPlaylist();
    // cycle ends as the summed slot lengths, and starts[i] as the offset where slot i begins.
    milliseconds cycle{0};
    std::vector<milliseconds> starts;
    for (const PlaylistSlot& slot : slots) {
        starts.push_back(cycle);
        cycle += slot.length;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
        SCOPED_TRACE(i);
        const milliseconds middle = starts[i] + slots[i].length / 2;
        // A moment one full cycle later must give the same reply: with slots of 10 s and 20 s the
        // cycle is 30 s, and the second slot's middle is both 20 s and 50 s.
        for (const milliseconds at : {middle, middle + cycle}) {
            const fakeservice::Reply reply = PlaylistReplyAt(slots, at, 1'800'000'000'000);
            if (slots[i].kind == PlaylistSlot::Kind::Nothing) {
                EXPECT_EQ(reply.status, 204);
                continue;
            }
            ASSERT_EQ(reply.status, 200);
            const auto body = nlohmann::json::parse(reply.body);
            EXPECT_EQ(body["item"]["name"], slots[i].track.name);
            EXPECT_EQ(body["is_playing"], slots[i].kind == PlaylistSlot::Kind::Playing);
            // A playing slot has advanced from startProgressMs by half its length at its middle; a
            // paused slot stays at startProgressMs.
            const int expected = slots[i].startProgressMs +
                                 (slots[i].kind == PlaylistSlot::Kind::Playing
                                      ? static_cast<int>((slots[i].length / 2).count())
                                      : 0);
            EXPECT_EQ(body["progress_ms"], expected);
        }
    }
}

TEST(DemoPlaylistTest, CoversEveryCaseTheCardShows) {
    const std::vector<PlaylistSlot> slots = DemoPlaylist();
    bool local = false, paused = false, nothing = false, png = false, longTitle = false;
    std::set<std::string> leadingSizes;
    for (const PlaylistSlot& slot : slots) {
        local |= slot.track.isLocal;
        paused |= slot.kind == PlaylistSlot::Kind::Paused;
        nothing |= slot.kind == PlaylistSlot::Kind::Nothing;
        longTitle |= slot.track.name.size() > 60;
        if (!slot.track.images.empty()) {
            png |= slot.track.images[0].ends_with(".png");
            // Drops the fixed 24-character tail of the first image name, so only its leading part
            // is counted.
            leadingSizes.insert(slot.track.images[0].substr(0, slot.track.images[0].size() - 24));
        }
    }
    EXPECT_TRUE(local && paused && nothing && png && longTitle);
    EXPECT_GE(leadingSizes.size(), 3u);  // 640, 300 and 64 pixel covers lead
}

TEST(DemoPlaylistTest, PlayingProgressStopsAtTheTracksEnd) {
    PlaylistSlot slot;
    slot.track = DemoPlaylist()[0].track;
    slot.track.durationMs = 1000;
    slot.length = milliseconds(5000);
    slot.startProgressMs = 500;
    // 4000 ms into the slot, progress would be 500 + 4000 = 4500 ms, past the 1000 ms duration, so
    // the reply is capped at 1000.
    const auto body = nlohmann::json::parse(PlaylistReplyAt({slot}, milliseconds(4000), 0).body);
    EXPECT_EQ(body["progress_ms"], 1000);
}

}  // namespace
