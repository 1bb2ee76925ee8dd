#include "StatusImpl.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "StatusText.h"
#include "Utf16.h"
#include "bakkesmod/wrappers/GameWrapper.h"
#include "spotify/SpotifyAPI.h"

namespace {
constexpr const char* kRichPresenceEvent = "Function OnlineSubsystemEOS.OnlinePlayerInterfaceEOS.SetRichPresence";

// The parameter block is the game's memory: read and write the record bytewise.
EngineWideString ReadRecord(void* params) {
    EngineWideString record;
    std::memcpy(&record, static_cast<char*>(params) + kPresenceTextOffset, sizeof(record));
    return record;
}

void WriteRecord(void* params, const EngineWideString& record) {
    std::memcpy(static_cast<char*>(params) + kPresenceTextOffset, &record, sizeof(record));
}
}  // namespace

StatusImpl::StatusImpl(std::shared_ptr<GameWrapper> gameWrapper_, std::shared_ptr<SpotifyAPI> spotify_)
    : spotify(std::move(spotify_)), gameWrapper(std::move(gameWrapper_)) {}

// Members go in reverse order: the game wrapper, then the client. An
// outstanding buffer is not freed: the game's record may still point at it.
StatusImpl::~StatusImpl() = default;

void StatusImpl::ApplyStatus() {
    if (!gameWrapper) return;
    // The host keeps the hooks for ever: they hold the object weakly.
    std::weak_ptr<StatusImpl> weak = weak_from_this();
    gameWrapper->HookEventWithCaller<ActorWrapper>(kRichPresenceEvent, [weak](ActorWrapper, void* params, std::string) {
        if (auto self = weak.lock()) self->InjectStatusText(params);
    });
    gameWrapper->HookEventWithCallerPost<ActorWrapper>(kRichPresenceEvent,
                                                       [weak](ActorWrapper, void* params, std::string) {
                                                           if (auto self = weak.lock()) self->ReleaseStatusText(params);
                                                       });
}

void StatusImpl::InjectStatusText(void* params) {
    if (params == nullptr || !spotify) return;
    try {
        std::string title;
        std::string artists;
        {
            std::scoped_lock lock(spotify->dataMutex);
            if (!spotify->displayCustomStatus || spotify->isLocal) return;
            title = spotify->trackTitle;
            artists = spotify->artists;
        }
        const std::u16string text = Utf8ToUtf16(BuildStatusText(title, artists));
        const std::int32_t units = static_cast<std::int32_t>(text.size()) + 1;
        std::lock_guard lock(outstandingMutex_);
        outstanding_.reserve(outstanding_.size() + 1);  // no throw after the buffer exists
        auto* buffer = new char16_t[units];
        std::copy(text.begin(), text.end(), buffer);
        buffer[units - 1] = u'\0';
        outstanding_.push_back(buffer);
        injectedStatus = EngineWideString{buffer, units, units};
        WriteRecord(params, injectedStatus);
    } catch (...) {
        // The game's own text goes through.
    }
}

void StatusImpl::ReleaseStatusText(void* params) {
    if (params == nullptr) return;
    EngineWideString record = ReadRecord(params);
    std::lock_guard lock(outstandingMutex_);
    auto mine = std::find(outstanding_.begin(), outstanding_.end(), record.data);
    if (record.data == nullptr || mine == outstanding_.end()) return;  // the game's own buffer
    delete[] record.data;
    outstanding_.erase(mine);
    WriteRecord(params, EngineWideString{});
    if (injectedStatus.data == record.data) injectedStatus = EngineWideString{};
}
