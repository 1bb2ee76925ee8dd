/*
 * Copies a client's track record under its data lock, but only when the client or its change
 * counter differs from the last copy.
 */
#include "CardCopy.h"

#include <mutex>

#include "spotify/SpotifyAPI.h"

void CardCopy::Refresh(const std::shared_ptr<SpotifyAPI>& client) {
    // Neither ordering the other means one control block, which still holds after the last client
    // expired.
    const bool sameClient = !source_.owner_before(client) && !client.owner_before(source_);
    std::scoped_lock lock(client->dataMutex);
    if (sameClient && client->trackChanges == seenChanges_) return;
    title = client->trackTitle;
    artists = client->artists;
    progressMs = client->progressMs;
    durationMs = client->durationMs;
    seenChanges_ = client->trackChanges;
    if (!sameClient) source_ = client;
}
