#pragma once
// The host services melvory-host gives the plugin's SDK wrappers. Plugin
// callbacks (hooks, drawables, tasks) are kept here and run by the frame loop;
// console commands are queued and applied by the frame loop on its thread.
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HttpBackend.h"
#include "pluginsdk/HostServices.h"

struct SDL_Renderer;

class HostServicesImpl final : public pluginsdk::HostServices {
public:
    struct Config {
        std::filesystem::path dataFolder;
        // Plugins name their font relative to this folder ("../../font.ttf").
        std::filesystem::path pluginFolder;
        // Merged into every font the plugin loads, for glyphs its file lacks (CJK).
        std::filesystem::path mergeFont;
        hostkit::HttpBackend* http = nullptr;
        SDL_Renderer* renderer = nullptr;
        std::function<bool()> isInGame, isInOnlineGame, isInFreeplay;
        std::function<void(const std::string&)> openUrl;
    };

    explicit HostServicesImpl(Config config);
    ~HostServicesImpl() override;

    // [SECTION] For the frame loop
    void RunDrawables();
    // Pre-hooks (post false) or post-hooks of a game function.
    void RunHooks(const std::string& eventName, bool post, void* params);
    // Runs the queued Execute tasks, those they queue included.
    void RunTasks();
    std::vector<std::string> TakeCommands();
    // True once after a font was added: the renderer rebuilds the atlas texture.
    bool TakeFontsChanged();
    // Destroys every callback the plugin handed over (before its library closes).
    void DropPluginCallbacks();
    // Prints one console line.
    void Print(const std::string& line);

    // [SECTION] HostServices
    void Log(const std::string& text) override;
    void ExecuteCommand(const std::string& command, bool log) override;
    void HookEvent(const std::string& eventName, pluginsdk::HookCallback callback, bool post) override;
    void RegisterDrawable(std::function<void(CanvasWrapper)> callback) override;
    void Execute(std::function<void(GameWrapper*)> task) override;
    std::filesystem::path GetDataFolder() override { return config_.dataFolder; }
    bool IsInGame() override { return config_.isInGame && config_.isInGame(); }
    bool IsInOnlineGame() override { return config_.isInOnlineGame && config_.isInOnlineGame(); }
    bool IsInFreeplay() override { return config_.isInFreeplay && config_.isInFreeplay(); }
    std::pair<int, ImFont*> LoadFont(const std::string& name, const std::string& file, int size,
                                     ImFontConfig* config, const ImWchar* ranges) override;
    ImFont* GetFont(const std::string& name) override;
    void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) override;
    void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) override;
    std::unique_ptr<pluginsdk::HostImage> CreateImage(const std::filesystem::path& path, bool canvasLoad,
                                                      bool imguiLoad) override;
    void OpenUrl(const std::string& url) override;

private:
    struct Hook {
        std::string eventName;
        bool post;
        pluginsdk::HookCallback callback;
    };

    Config config_;
    std::mutex mutex_;
    std::vector<Hook> hooks_;
    std::vector<std::function<void(CanvasWrapper)>> drawables_;
    std::deque<std::function<void(GameWrapper*)>> tasks_;
    std::vector<std::string> commands_;
    std::map<std::string, ImFont*> fonts_;
    bool fontsChanged_ = false;
};
