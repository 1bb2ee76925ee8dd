#pragma once
// The card's copy of the record: title, artists, position and length, taken
// in one holding of the client's lock, and only after the record's change
// counter moved, so a steady frame copies (and allocates) nothing.
#include <cstdint>
#include <memory>
#include <string>

class SpotifyAPI;

class CardCopy {
public:
    // Copies from `client` when its counter moved since the last copy or it
    // is another client than the last one.
    void Refresh(const std::shared_ptr<SpotifyAPI>& client);

    std::string title;
    std::string artists;
    std::int32_t progressMs = 0;
    std::int32_t durationMs = 0;

private:
    // Held weakly: it keeps the last client's control block, so a new client
    // can never be mistaken for it.
    std::weak_ptr<SpotifyAPI> source_;
    std::uint32_t seenChanges_ = 0;
};
