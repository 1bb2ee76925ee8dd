/*
 * Implements GameWrapper by forwarding each call to the installed host services. The two hook
 * specializations first wrap the plugin's callback with ActorHook, which turns the host's raw
 * caller address into an ActorWrapper. Every call throws std::logic_error while no host services
 * are installed.
 */
#include "bakkesmod/wrappers/GameWrapper.h"

#include <utility>

#include "Services.h"

namespace {
// Moves the plugin callback into the returned lambda, so the host keeps its own copy for as long
// as it keeps the hook.
pluginsdk::HookCallback ActorHook(std::function<void(ActorWrapper, void*, std::string)> callback) {
    return [callback = std::move(callback)](std::uintptr_t caller, void* params, std::string eventName) {
        callback(ActorWrapper(caller), params, std::move(eventName));
    };
}
}  // namespace

template <>
void GameWrapper::HookEventWithCaller<ActorWrapper>(std::string eventName,
                                                    std::function<void(ActorWrapper, void*, std::string)> callback) {
    // False registers the hook to run before the game function; the Post variant below passes true
    // to run it after.
    pluginsdk::Services().HookEvent(eventName, ActorHook(std::move(callback)), false);
}

template <>
void GameWrapper::HookEventWithCallerPost<ActorWrapper>(
    std::string eventName, std::function<void(ActorWrapper, void*, std::string)> callback) {
    pluginsdk::Services().HookEvent(eventName, ActorHook(std::move(callback)), true);
}

void GameWrapper::RegisterDrawable(std::function<void(CanvasWrapper)> callback) {
    pluginsdk::Services().RegisterDrawable(std::move(callback));
}

void GameWrapper::Execute(std::function<void(GameWrapper*)> task) { pluginsdk::Services().Execute(std::move(task)); }

// GuiManagerWrapper holds no state, so a fresh one per call is enough; its methods reach the
// services themselves.
GuiManagerWrapper GameWrapper::GetGUIManager() { return GuiManagerWrapper(); }

std::filesystem::path GameWrapper::GetDataFolder() { return pluginsdk::Services().GetDataFolder(); }

bool GameWrapper::IsInGame() { return pluginsdk::Services().IsInGame(); }
bool GameWrapper::IsInOnlineGame() { return pluginsdk::Services().IsInOnlineGame(); }
bool GameWrapper::IsInFreeplay() { return pluginsdk::Services().IsInFreeplay(); }
