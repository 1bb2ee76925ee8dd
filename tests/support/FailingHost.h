#pragma once
// A host whose HTTP send or console command fails by throwing, as a host's
// own failure would reach the plugin; everything else goes to the TestHost.
#include <atomic>
#include <stdexcept>

#include "TestHost.h"
#include "pluginsdk/HostServices.h"

class FailingHost final : public pluginsdk::HostServices {
public:
    explicit FailingHost(TestHost& host) : host_(host) { pluginsdk::InstallHostServices(this); }
    ~FailingHost() override { pluginsdk::InstallHostServices(&host_); }

    std::atomic<bool> failSends{false};
    std::atomic<bool> failCommands{false};

    void Log(const std::string& text) override { host_.Log(text); }
    void ExecuteCommand(const std::string& command, bool log) override {
        if (failCommands) throw std::runtime_error("console gone");
        host_.ExecuteCommand(command, log);
    }
    void HookEvent(const std::string& eventName, pluginsdk::HookCallback callback, bool post) override {
        host_.HookEvent(eventName, std::move(callback), post);
    }
    void RegisterDrawable(std::function<void(CanvasWrapper)> callback) override {
        host_.RegisterDrawable(std::move(callback));
    }
    void Execute(std::function<void(GameWrapper*)> task) override { host_.Execute(std::move(task)); }
    std::filesystem::path GetDataFolder() override { return host_.GetDataFolder(); }
    bool IsInGame() override { return host_.IsInGame(); }
    bool IsInOnlineGame() override { return host_.IsInOnlineGame(); }
    bool IsInFreeplay() override { return host_.IsInFreeplay(); }
    std::pair<int, ImFont*> LoadFont(const std::string& name, const std::string& file, int size, ImFontConfig* config,
                                     const ImWchar* ranges) override {
        return host_.LoadFont(name, file, size, config, ranges);
    }
    ImFont* GetFont(const std::string& name) override { return host_.GetFont(name); }
    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override {
        if (failSends) throw std::runtime_error("no network stack");
        host_.SendRequest(std::move(request), std::move(callback));
    }
    void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) override {
        if (failSends) throw std::runtime_error("no network stack");
        host_.SendDownload(std::move(request), std::move(path), std::move(callback));
    }
    std::unique_ptr<pluginsdk::HostImage> CreateImage(const std::filesystem::path& path, bool canvasLoad,
                                                      bool imguiLoad) override {
        return host_.CreateImage(path, canvasLoad, imguiLoad);
    }
    void OpenUrl(const std::string& url) override { host_.OpenUrl(url); }

private:
    TestHost& host_;
};
