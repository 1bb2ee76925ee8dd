/*
 * Each override calls the same member of the wrapped TestHost and moves the arguments on, so
 * pointers such as the font config and glyph ranges pass through unchanged. The destructor
 * installs the TestHost itself, not whatever was installed before, so two of these alive at once
 * do not restore each other. The TestHost must outlive this object, because host_ is a plain
 * reference.
 */
#pragma once
// Stands in front of a TestHost while it lives: installed as the host's
// services, it hands every call on to the TestHost. Tests derive from it and
// override only the calls they change.
#include "TestHost.h"
#include "pluginsdk/HostServices.h"

class HostInFront : public pluginsdk::HostServices {
public:
    // Installs itself as the host services during base construction, so calls made through the
    // installed pointer reach a derived override only once the derived object is fully built.
    explicit HostInFront(TestHost& host) : host_(host) { pluginsdk::InstallHostServices(this); }
    ~HostInFront() override { pluginsdk::InstallHostServices(&host_); }
    // Copying is deleted, because every instance installs itself on construction and reinstalls
    // the TestHost on destruction.
    HostInFront(const HostInFront&) = delete;
    HostInFront& operator=(const HostInFront&) = delete;

    void Log(const std::string& text) override { host_.Log(text); }
    void ExecuteCommand(const std::string& command, bool log) override { host_.ExecuteCommand(command, log); }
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
        host_.SendRequest(std::move(request), std::move(callback));
    }
    void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) override {
        host_.SendDownload(std::move(request), std::move(path), std::move(callback));
    }
    std::unique_ptr<pluginsdk::HostImage> CreateImage(const std::filesystem::path& path, bool canvasLoad,
                                                      bool imguiLoad) override {
        return host_.CreateImage(path, canvasLoad, imguiLoad);
    }
    void OpenUrl(const std::string& url) override { host_.OpenUrl(url); }

protected:
    // Protected so that derived hosts can pass a call straight to the TestHost, bypassing their
    // own overrides.
    TestHost& host_;
};
