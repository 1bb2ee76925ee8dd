#pragma once
// The host side of the SDK: every wrapper forwards to the HostServices that a
// host installs. Plugins never include this header.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <imgui.h>

#include "bakkesmod/sdk_export.h"
#include "bakkesmod/wrappers/CanvasWrapper.h"
#include "bakkesmod/wrappers/HttpWrapper.h"

class GameWrapper;

namespace pluginsdk {

// A host image behind ImageWrapper.
class PLUGINSDK_API HostImage {
public:
    virtual ~HostImage();
    virtual bool LoadForImGui() = 0;
    virtual bool IsLoadedForImGui() const = 0;
    virtual ImTextureID GetImGuiTex() const = 0;
};

using HookCallback = std::function<void(std::uintptr_t caller, void* params, std::string eventName)>;
using TextCompletion = std::function<void(int, std::string)>;
using FileCompletion = std::function<void(int, std::wstring)>;

class PLUGINSDK_API HostServices {
public:
    virtual ~HostServices();

    virtual void Log(const std::string& text) = 0;
    virtual void ExecuteCommand(const std::string& command, bool log) = 0;

    virtual void HookEvent(const std::string& eventName, HookCallback callback, bool post) = 0;
    virtual void RegisterDrawable(std::function<void(CanvasWrapper)> callback) = 0;
    virtual void Execute(std::function<void(GameWrapper*)> task) = 0;
    virtual std::filesystem::path GetDataFolder() = 0;
    virtual bool IsInGame() = 0;
    virtual bool IsInOnlineGame() = 0;
    virtual bool IsInFreeplay() = 0;

    virtual std::pair<int, ImFont*> LoadFont(const std::string& name, const std::string& file, int size,
                                             ImFontConfig* config, const ImWchar* ranges) = 0;
    virtual ImFont* GetFont(const std::string& name) = 0;

    virtual void SendRequest(CurlRequest request, TextCompletion callback) = 0;
    virtual void SendDownload(CurlRequest request, std::wstring path, FileCompletion callback) = 0;

    virtual std::unique_ptr<HostImage> CreateImage(const std::filesystem::path& path, bool canvasLoad,
                                                   bool imguiLoad) = 0;

    // Shows a web page in the user's browser.
    virtual void OpenUrl(const std::string& url) = 0;
};

// Installs the services every wrapper uses (null uninstalls). The host owns them.
PLUGINSDK_API void InstallHostServices(HostServices* services);
PLUGINSDK_API HostServices* InstalledHostServices();

}  // namespace pluginsdk
