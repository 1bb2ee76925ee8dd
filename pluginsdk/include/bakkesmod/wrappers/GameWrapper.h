#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "bakkesmod/sdk_export.h"
#include "bakkesmod/wrappers/ActorWrapper.h"
#include "bakkesmod/wrappers/CanvasWrapper.h"
#include "bakkesmod/wrappers/GuiManagerWrapper.h"

// The game, as the host shows it to plugins.
class PLUGINSDK_API GameWrapper {
public:
    // Runs `callback` before (resp. after) each call of the game function
    // `eventName`, with the caller, the call's parameter block and the name.
    // Only ActorWrapper is provided as caller type.
    template <typename T>
    void HookEventWithCaller(std::string eventName,
                             std::function<void(T caller, void* params, std::string eventName)> callback);
    template <typename T>
    void HookEventWithCallerPost(std::string eventName,
                                 std::function<void(T caller, void* params, std::string eventName)> callback);

    // Runs once per drawn frame.
    void RegisterDrawable(std::function<void(CanvasWrapper)> callback);
    // Runs later, on a thread of the host's choosing.
    void Execute(std::function<void(GameWrapper*)> task);

    GuiManagerWrapper GetGUIManager();
    std::filesystem::path GetDataFolder();

    bool IsInGame();
    bool IsInOnlineGame();
    bool IsInFreeplay();
};

template <>
PLUGINSDK_API void GameWrapper::HookEventWithCaller<ActorWrapper>(
    std::string eventName, std::function<void(ActorWrapper, void*, std::string)> callback);
template <>
PLUGINSDK_API void GameWrapper::HookEventWithCallerPost<ActorWrapper>(
    std::string eventName, std::function<void(ActorWrapper, void*, std::string)> callback);
