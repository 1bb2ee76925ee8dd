#pragma once
// An in-process host for tests: records what the plugin asks of the host and
// lets the test decide when hooks, drawables, tasks and HTTP completions run.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "HttpBackend.h"
#include "pluginsdk/HostServices.h"

class TestHost final : public pluginsdk::HostServices {
public:
    struct HttpCall {
        CurlRequest request;
        bool download = false;
        std::wstring path;  // download target
    };

    // Installs itself as the SDK's host, makes a temporary root folder and an
    // ImGui context of its own.
    TestHost();
    ~TestHost() override;

    // [SECTION] What the plugin did
    std::vector<std::string> Logs();
    std::vector<std::string> Commands();
    std::vector<std::string> OpenedUrls();
    bool HasLog(const std::string& line);
    void ClearRecords();

    // [SECTION] Driving the plugin
    void RunDrawables();
    // Pre-hooks, `game` with the parameter block, post-hooks.
    void CallGameFunction(const std::string& eventName, void* params, const std::function<void(void*)>& game = {});
    std::size_t HookCount(const std::string& eventName, bool post);
    std::size_t DrawableCount();
    // Runs the queued Execute tasks (and those they queue).
    void RunTasks();
    std::size_t PendingTaskCount();

    // [SECTION] HTTP. Without a backend requests are recorded and completed by
    // the test, each completion on a thread of its own (joined before return).
    // With one (LocalService in tests/support installs real HTTP to the local
    // fake service) they are recorded and sent.
    void SetHttpBackend(hostkit::HttpBackend* backend) { backend_.store(backend); }
    std::vector<HttpCall> HttpCalls();
    std::size_t PendingHttpCount();
    // Completes the oldest pending text request (or download: the body is
    // written to the file on status 200).
    void CompleteNext(int status, const std::string& body);
    void CompleteAt(std::size_t pendingIndex, int status, const std::string& body);
    // Destroys every pending completion without calling it.
    void DropPending();

    // [SECTION] Game state and folders
    std::atomic<bool> inGame{false};
    std::atomic<bool> inOnlineGame{false};
    std::atomic<bool> inFreeplay{false};
    const std::filesystem::path& Root() const { return root_; }
    // $XDG_DATA_HOME while the host lives: Root() / "user-data".
    std::filesystem::path UserDataFolder() const { return root_ / "user-data"; }
    void SetDataFolder(const std::filesystem::path& folder);
    std::filesystem::path DataFolder();
    // Copies DejaVu Sans where plugins look for "../../font.ttf".
    void InstallFont();
    // Forces the status LoadFont returns for a name.
    void SetFontStatus(const std::string& name, int status);

    // [SECTION] ImGui frames (no renderer)
    ImGuiContext* Context() const { return context_; }
    std::uintptr_t ContextHandle() const { return reinterpret_cast<std::uintptr_t>(context_); }
    void NewFrame(float deltaTime = 1.0f / 60.0f);
    ImDrawData* EndFrame();

    // Replaces the browser: called with each URL the plugin opens.
    std::function<void(const std::string&)> urlOpener;

    // [SECTION] HostServices
    void Log(const std::string& text) override;
    void ExecuteCommand(const std::string& command, bool log) override;
    void HookEvent(const std::string& eventName, pluginsdk::HookCallback callback, bool post) override;
    void RegisterDrawable(std::function<void(CanvasWrapper)> callback) override;
    void Execute(std::function<void(GameWrapper*)> task) override;
    std::filesystem::path GetDataFolder() override;
    bool IsInGame() override { return inGame; }
    bool IsInOnlineGame() override { return inOnlineGame; }
    bool IsInFreeplay() override { return inFreeplay; }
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
    struct Pending {
        HttpCall call;
        pluginsdk::TextCompletion text;
        pluginsdk::FileCompletion file;
    };

    std::mutex mutex_;
    std::filesystem::path root_;
    std::filesystem::path dataFolder_;
    std::optional<std::string> previousDataHome_;
    std::vector<std::string> logs_;
    std::vector<std::string> commands_;
    std::vector<std::string> openedUrls_;
    // Replaced on registration, never changed in place: a dispatch keeps the
    // list it started with without copying it.
    std::shared_ptr<const std::vector<Hook>> hooks_ = std::make_shared<std::vector<Hook>>();
    std::shared_ptr<const std::vector<std::function<void(CanvasWrapper)>>> drawables_ =
        std::make_shared<std::vector<std::function<void(CanvasWrapper)>>>();
    std::vector<std::function<void(GameWrapper*)>> tasks_;
    std::vector<HttpCall> httpCalls_;
    std::vector<Pending> pending_;
    std::atomic<hostkit::HttpBackend*> backend_{nullptr};
    std::map<std::string, ImFont*> fonts_;
    std::map<std::string, int> forcedFontStatus_;
    ImGuiContext* context_ = nullptr;
    GameWrapper* gameWrapperForTasks_ = nullptr;
};
