/*
 * Builds the fake music service's replies as JSON text: anonymous helpers shape ids, link blocks,
 * artists, images and track items, and the public functions wrap them in a currently-playing
 * envelope or an error object. IdFor turns a name into a repeatable id, so the same track, album
 * or artist text gives the same id and addresses on every run. Cover addresses carry a size prefix
 * from kCoverPrefixes, which CoverSizeOf reads back. Each result is a Reply holding a status and a
 * body, plus a Retry-After header when rate limited; FromFile instead returns a recorded file's
 * raw bytes.
 */
#include "ServiceReplies.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace fakeservice {

namespace {

using nlohmann::json;

// The image host's size prefixes for album art.
constexpr struct {
    // Edge in pixels of the square cover that this prefix marks.
    int size;
    const char* prefix;
} kCoverPrefixes[] = {{640, "ab67616d0000b273"}, {300, "ab67616d00001e02"}, {64, "ab67616d00004851"}};

// A stable 22-character base-62 id from a text.
std::string IdFor(const std::string& text) {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::uint64_t hash = 1469598103934665603ull;
    std::string id;
    // Each of the 22 characters hashes the whole text again and then mixes in its own position,
    // with the hash carried over from the previous character; the hash modulo 62 indexes the
    // alphabet, so the same text always yields the same id.
    for (int i = 0; i < 22; ++i) {
        for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        hash = (hash ^ static_cast<std::uint64_t>(i)) * 1099511628211ull;
        id += alphabet[hash % 62];
    }
    return id;
}

// The identity block shared by tracks, albums, artists, shows and episodes: the web address uses
// the singular kind, the API address the plural (kind plus "s"), and the uri joins the scheme,
// kind and id with colons.
json Link(const char* kind, const std::string& id) {
    return {{"external_urls", {{"spotify", std::string("https://open.spotify.com/") + kind + "/" + id}}},
            {"href", std::string("https://api.spotify.com/v1/") + kind + "s/" + id},
            {"id", id},
            {"type", kind},
            {"uri", std::string("spotify:") + kind + ":" + id}};
}

// A local artist has no identity: null href, id and uri and an empty external_urls, matching the
// rest of a local track.
json Artist(const std::string& name, bool local) {
    if (local)
        return {{"external_urls", json::object()}, {"href", nullptr}, {"id", nullptr},
                {"name", name},                    {"type", "artist"}, {"uri", nullptr}};
    json artist = Link("artist", IdFor(name));
    artist["name"] = name;
    return artist;
}

json Images(const std::vector<std::string>& urls) {
    static const int sizes[] = {640, 300, 64};
    json images = json::array();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        // Width and height come from the position in the list, not from the address's size prefix:
        // the first three entries get 640, 300 and 64 and any later ones 64, so a list that starts
        // with a 300 cover still reports 640 for it.
        const int size = i < 3 ? sizes[i] : 64;
        images.push_back({{"height", size}, {"url", urls[i]}, {"width", size}});
    }
    return images;
}

// A local track gets a hand-built object with null ids, zeroed numbers and an album without
// images; any other track gets linked track and album objects, the album's artist being the
// track's first artist and its images the track's covers.
json TrackItem(const Track& track) {
    json artists = json::array();
    for (const std::string& name : track.artists) artists.push_back(Artist(name, track.isLocal));
    // The local uri ends in whole seconds, durationMs divided by 1000 and truncated: 95000 ms
    // gives ":95" and 5432000 ms gives ":5432".
    if (track.isLocal) {
        return {{"album", {{"album_type", nullptr}, {"artists", json::array()}, {"available_markets", json::array()},
                           {"external_urls", json::object()}, {"href", nullptr}, {"id", nullptr},
                           {"images", json::array()}, {"name", track.album}, {"release_date", nullptr},
                           {"release_date_precision", nullptr}, {"type", "album"}, {"uri", nullptr}}},
                {"artists", artists},
                {"available_markets", json::array()},
                {"disc_number", 0},
                {"duration_ms", track.durationMs},
                {"explicit", track.isExplicit},
                {"external_ids", json::object()},
                {"external_urls", json::object()},
                {"href", nullptr},
                {"id", nullptr},
                {"is_local", true},
                {"name", track.name},
                {"popularity", 0},
                {"preview_url", nullptr},
                {"track_number", 0},
                {"type", "track"},
                {"uri", "spotify:local:" + track.album + ":" + track.name + ":" +
                            std::to_string(track.durationMs / 1000)}};
    }
    // The album id is derived from the album name, so tracks with the same album name share one
    // album id.
    json album = Link("album", IdFor(track.album));
    album["album_type"] = "album";
    album["artists"] = json::array({artists.front()});
    album["available_markets"] = {"DE", "GB", "NL", "SE", "US"};
    album["images"] = Images(track.images);
    album["name"] = track.album;
    album["release_date"] = "2019-05-17";
    album["release_date_precision"] = "day";
    album["total_tracks"] = 12;
    // The track's own id is used as given rather than derived; update then lays the remaining
    // fields over the Link block.
    json item = Link("track", track.id);
    item.update({{"album", album},
                 {"artists", artists},
                 {"available_markets", {"DE", "GB", "NL", "SE", "US"}},
                 {"disc_number", 1},
                 {"duration_ms", track.durationMs},
                 {"explicit", track.isExplicit},
                 {"external_ids", {{"isrc", "GBUM71900123"}}},
                 {"is_local", false},
                 {"name", track.name},
                 {"popularity", 64},
                 {"preview_url", nullptr},
                 {"track_number", 4}});
    return item;
}

// The envelope common to every 200 reply; the context always names the same playlist, and
// "disallows" marks the action that cannot apply now: resuming while playing, pausing while
// paused.
json Envelope(std::int32_t progressMs, bool isPlaying, std::int64_t timestampMs, const char* playingType) {
    return {{"timestamp", timestampMs},
            {"context", {{"external_urls", {{"spotify", "https://open.spotify.com/playlist/37i9dQZF1DXcBWIGoYBM5M"}}},
                         {"href", "https://api.spotify.com/v1/playlists/37i9dQZF1DXcBWIGoYBM5M"},
                         {"type", "playlist"},
                         {"uri", "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M"}}},
            {"progress_ms", progressMs},
            {"currently_playing_type", playingType},
            {"actions", {{"disallows", {{isPlaying ? "resuming" : "pausing", true}}}}},
            {"is_playing", isPlaying}};
}

// Serialised compactly, with no extra headers and no delay.
Reply Json(int status, const json& body) { return Reply{status, body.dump(), {}, {}}; }

}  // namespace

// A size other than 640, 300 or 64 falls back to the 64 prefix. The hex tail is three 8-digit
// groups derived from the seed, with the multiplication wrapping in 32 bits: 24 characters plus
// the terminator in a 25-byte buffer.
std::string CoverUrl(int size, std::uint32_t seed) {
    const char* prefix = kCoverPrefixes[2].prefix;
    for (const auto& p : kCoverPrefixes)
        if (p.size == size) prefix = p.prefix;
    char hex[25];
    std::snprintf(hex, sizeof hex, "%08x%08x%08x", seed, seed * 2654435761u, seed ^ 0x5bd1e995u);
    return std::string("https://i.scdn.co/image/") + prefix + hex;
}

// Expects the image id that follows the host path, not the whole address, because the test is
// whether imageId starts with a prefix (rfind at position 0); the first matching prefix wins.
int CoverSizeOf(const std::string& imageId) {
    for (const auto& p : kCoverPrefixes)
        if (imageId.rfind(p.prefix, 0) == 0) return p.size;
    return 0;
}

Track SampleTrack() {
    return Track{IdFor("Old Town Road"),
                 "Old Town Road (feat. Billy Ray Cyrus) - Remix",
                 {"Lil Nas X", "Billy Ray Cyrus", "Young Thug"},
                 "7 EP",
                 157066,
                 true,
                 false,
                 {CoverUrl(640, 7), CoverUrl(300, 7), CoverUrl(64, 7)}};
}

Track SecondTrack() {
    return Track{IdFor("Hej Då"), "Hej Då – Ünïcödé", {"Sigrid"}, "Sucker Punch", 201533, false, false,
                 {CoverUrl(640, 11), CoverUrl(300, 11), CoverUrl(64, 11)}};
}

Track LocalTrack() {
    // Empty id and no images; for a local track TrackItem ignores the id and builds the uri from
    // the album, the name and the seconds.
    return Track{"", "Coachella 2023", {"Four Tet x Fred again.. x Skrillex"}, "Live sets", 5432000, false, true, {}};
}

Reply TrackReply(const Track& track, std::int32_t progressMs, bool isPlaying, std::int64_t timestampMs) {
    json body = Envelope(progressMs, isPlaying, timestampMs, "track");
    body["item"] = TrackItem(track);
    return Json(200, body);
}

// Always reported as playing, with only the envelope and a null item.
Reply ItemlessReply(const char* playingType, std::int32_t progressMs, std::int64_t timestampMs) {
    json body = Envelope(progressMs, true, timestampMs, playingType);
    body["item"] = nullptr;
    return Json(200, body);
}

Reply EpisodeReply(std::int32_t progressMs, std::int64_t timestampMs) {
    json body = Envelope(progressMs, true, timestampMs, "episode");
    const std::string id = IdFor("episode 119");
    json show = Link("show", IdFor("Safety Third"));
    // The show carries a single 640 image, while the episode carries three from the same seed.
    show.update({{"name", "Safety Third"}, {"publisher", "Safety Third"}, {"images", Images({CoverUrl(640, 23)})}});
    json item = Link("episode", id);
    item.update({{"audio_preview_url", "https://podz-content.spotifycdn.com/audio/clips/" + id + "/clip.mp3"},
                 {"description", "Episode 119."},
                 {"duration_ms", 3690161},
                 {"explicit", false},
                 {"images", Images({CoverUrl(640, 23), CoverUrl(300, 23), CoverUrl(64, 23)})},
                 {"is_externally_hosted", false},
                 {"is_playable", true},
                 {"language", "en"},
                 {"languages", {"en"}},
                 {"name", "My Squirrel Has Brain Damage - Safety Third 119"},
                 {"release_date", "2024-10-03"},
                 {"release_date_precision", "day"},
                 {"show", show}});
    body["item"] = item;
    return Json(200, body);
}

// Status 204 with an empty body, which, by Reply's rule, goes out without a JSON content type.
Reply NothingPlaying() { return Reply{204, "", {}, {}}; }

Reply ErrorReply(int status, const std::string& message) {
    return Json(status, {{"error", {{"status", status}, {"message", message}}}});
}

Reply Unauthorized() { return ErrorReply(401, "The access token expired"); }
Reply Forbidden() { return ErrorReply(403, "Bad OAuth request"); }

// The header is added after ErrorReply has built the reply, so the reply keeps that status 429 and
// message.
Reply RateLimited(int retryAfterSeconds) {
    Reply reply = ErrorReply(429, "API rate limit exceeded");
    reply.headers.emplace_back("Retry-After", std::to_string(retryAfterSeconds));
    return reply;
}

Reply ServerError() { return ErrorReply(500, "Server error"); }

Reply Malformed() {
    const std::string full = TrackReply(SampleTrack(), 1000, true, 0).body;
    // Half the byte length of a full sample-track reply, so the top-level object is never closed
    // and the body does not parse.
    return Reply{200, full.substr(0, full.size() / 2), {}, {}};
}

// Reads in binary mode so the bytes reach the body unchanged; a file that cannot be opened throws
// instead of giving an empty reply.
Reply FromFile(const std::filesystem::path& file, int status) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read reply file " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return Reply{status, bytes.str(), {}, {}};
}

}  // namespace fakeservice
