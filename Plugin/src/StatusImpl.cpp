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
        std::lock_guard lock(outstandingMutex_);
        // Every call gets its entry, also one left alone, so that its post-hook
        // finds its own and not that of a call it is nested in.
        outstanding_.push_back(OpenCall{params, EngineWideString{}, EngineWideString{}});
        std::string title;
        std::string artists;
        {
            std::scoped_lock dataLock(spotify->dataMutex);
            if (!spotify->displayCustomStatus || spotify->isLocal) return;
            title = spotify->trackTitle;
            artists = spotify->artists;
        }
        const std::u16string text = Utf8ToUtf16(BuildStatusText(title, artists));
        const std::int32_t units = static_cast<std::int32_t>(text.size()) + 1;
        auto* buffer = new char16_t[units];
        std::copy(text.begin(), text.end(), buffer);
        buffer[units - 1] = u'\0';
        OpenCall& call = outstanding_.back();
        call.written = EngineWideString{buffer, units, units};
        call.replaced = ReadRecord(params);
        injectedStatus = call.written;
        WriteRecord(params, call.written);
    } catch (...) {
        // The game's own text goes through.
    }
}

void StatusImpl::ReleaseStatusText(void* params) {
    if (params == nullptr) return;
    std::lock_guard lock(outstandingMutex_);
    auto isThisBlock = [params](const OpenCall& call) { return call.params == params; };
    auto mine = std::find_if(outstanding_.rbegin(), outstanding_.rend(), isThisBlock);
    if (mine == outstanding_.rend()) return;  // no pre-hook saw this call
    const OpenCall call = *mine;
    outstanding_.erase(std::next(mine).base());
    // Only a record still holding this call's buffer is ours to take back.
    if (call.written.data != nullptr && ReadRecord(params).data == call.written.data) {
        delete[] call.written.data;
        // A call this one was nested in is still running: it gets back the
        // record it had. After the outermost call the record is left empty.
        const bool nested = std::any_of(outstanding_.begin(), outstanding_.end(), isThisBlock);
        WriteRecord(params, nested ? call.replaced : EngineWideString{});
    }
    RefreshInjectedStatus();
}

// injectedStatus shows the latest buffer still out, or nothing.
void StatusImpl::RefreshInjectedStatus() {
    injectedStatus = EngineWideString{};
    for (const OpenCall& call : outstanding_)
        if (call.written.data != nullptr) injectedStatus = call.written;
}
