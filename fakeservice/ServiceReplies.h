#pragma once
// Replies of the music service's currently-playing resource, shaped like the
// real ones (full track objects, three album images, error objects).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fakeservice {

// One scripted answer. A non-empty body goes out as application/json.
struct Reply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // waited before answering
};

struct Track {
    std::string id;  // 22 base-62 characters
    std::string name;
    std::vector<std::string> artists;
    std::string album;
    std::int32_t durationMs = 0;
    bool isExplicit = false;
    bool isLocal = false;
    // Cover addresses, largest first (640, 300, 64 pixels); empty for a local file.
    std::vector<std::string> images;
};

// Cover address of the given edge (640, 300 or 64) on the image host, for `seed`.
std::string CoverUrl(int size, std::uint32_t seed);
// The edge a cover address names (by its size prefix), 0 when it names none.
int CoverSizeOf(const std::string& imageId);

// Three artists, three images, explicit.
Track SampleTrack();
// One artist, a different album.
Track SecondTrack();
// A local file: no album images, "is_local" true, ids null.
Track LocalTrack();

// Status 200 with a currently-playing object for `track`.
Reply TrackReply(const Track& track, std::int32_t progressMs, bool isPlaying, std::int64_t timestampMs);
// Status 200 with "item" null, as the resource answers while an ad or a
// podcast episode plays (the client does not ask for episodes).
Reply ItemlessReply(const char* playingType, std::int32_t progressMs, std::int64_t timestampMs);
// A full episode item (no "artists", no "is_local"), as sent when episodes are asked for.
Reply EpisodeReply(std::int32_t progressMs, std::int64_t timestampMs);
Reply NothingPlaying();                      // 204, no body
Reply ErrorReply(int status, const std::string& message);  // {"error":{"status","message"}}
Reply Unauthorized();                        // 401
Reply Forbidden();                           // 403
Reply RateLimited(int retryAfterSeconds);    // 429 with Retry-After
Reply ServerError();                         // 500
Reply Malformed();                           // 200 with a cut-off JSON body
// Status and the bytes of a recorded reply file.
Reply FromFile(const std::filesystem::path& file, int status = 200);

}  // namespace fakeservice
