#pragma once
// Replaces the text of the game's rich-presence call with the current track,
// while "Display Custom Status" is on and the track is not a local file.
#include <memory>
#include <mutex>
#include <vector>

#include "EngineWideString.h"

class GameWrapper;
class SpotifyAPI;

class StatusImpl : public std::enable_shared_from_this<StatusImpl> {
public:
    StatusImpl(std::shared_ptr<GameWrapper> gameWrapper, std::shared_ptr<SpotifyAPI> spotify);
    ~StatusImpl();
    StatusImpl(const StatusImpl&) = delete;
    StatusImpl& operator=(const StatusImpl&) = delete;

    // Hooks the game's SetRichPresence before and after the call; nothing
    // without a game wrapper. The object must be owned by a shared pointer.
    void ApplyStatus();

    // Hook bodies: write the plugin's record into the parameter block, and
    // free it again after the game function has run.
    void InjectStatusText(void* params);
    void ReleaseStatusText(void* params);

    // The last record written and not yet released; empty otherwise.
    EngineWideString injectedStatus;
    std::shared_ptr<SpotifyAPI> spotify;
    std::shared_ptr<GameWrapper> gameWrapper;

private:
    // One entry per call whose pre-hook has run and whose post-hook has not,
    // in the order of the pre-hooks. Calls on one block nest, so a post-hook's
    // own call is the latest entry for its block.
    struct OpenCall {
        void* params;
        EngineWideString written;   // null data: the pre-hook left the call alone
        EngineWideString replaced;  // the record the pre-hook wrote over
    };
    void RefreshInjectedStatus();

    std::mutex outstandingMutex_;
    std::vector<OpenCall> outstanding_;
};
