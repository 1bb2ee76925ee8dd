/*
 * Connects the plugin's SDK calls to the host's frame loop. Plugin calls store hooks, drawables,
 * tasks, console commands and fonts under mutex_; the frame loop later runs or drains them on its
 * own thread through the Run and Take methods. Each runner copies or pops the callbacks under the
 * lock and calls them with it released, so a callback may register further callbacks without
 * deadlocking on the non-recursive std::mutex. HTTP, images and URL opening pass straight to the
 * objects given in Config.
 */
#include "HostServicesImpl.h"

#include <system_error>

#include "ConsoleOutput.h"
#include "FontFile.h"
#include "SdlImage.h"
#include "bakkesmod/wrappers/GuiManagerWrapper.h"

HostServicesImpl::HostServicesImpl(Config config) : config_(std::move(config)) {}

// Clears the callbacks again; after an earlier DropPluginCallbacks the containers are empty and
// this does nothing.
HostServicesImpl::~HostServicesImpl() { DropPluginCallbacks(); }

// [SECTION] For the frame loop

void HostServicesImpl::RunDrawables() {
    std::vector<std::function<void(CanvasWrapper)>> drawables;
    {
        std::scoped_lock lock(mutex_);
        drawables = drawables_;
    }
    // Drawables registered during this loop land in drawables_ and first run on the next call.
    for (auto& drawable : drawables) drawable(CanvasWrapper(0));
}

void HostServicesImpl::RunHooks(const std::string& eventName, bool post, void* params) {
    std::vector<Hook> hooks;
    {
        std::scoped_lock lock(mutex_);
        hooks = hooks_;
    }
    for (Hook& hook : hooks)
        if (hook.post == post && hook.eventName == eventName) hook.callback(0, params, eventName);
}

// Pops one task at a time and runs it unlocked, so a task that calls Execute appends to tasks_ and
// that new task runs in this same call; the loop returns only once the queue is empty.
void HostServicesImpl::RunTasks() {
    for (;;) {
        std::function<void(GameWrapper*)> task;
        {
            std::scoped_lock lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        GameWrapper* ignored = nullptr;
        task(ignored);
    }
}

std::vector<std::string> HostServicesImpl::TakeCommands() {
    std::scoped_lock lock(mutex_);
    // Hands back the queued commands and leaves an empty vector, so each command is returned
    // exactly once.
    return std::exchange(commands_, {});
}

bool HostServicesImpl::TakeFontsChanged() {
    std::scoped_lock lock(mutex_);
    // Several font loads between two calls still give a single true.
    return std::exchange(fontsChanged_, false);
}

// The callbacks are swapped into locals declared outside the locked block, so they are destroyed
// after mutex_ is released and a destructor that calls back into this object does not find the
// lock held.
void HostServicesImpl::DropPluginCallbacks() {
    std::vector<Hook> hooks;
    std::vector<std::function<void(CanvasWrapper)>> drawables;
    std::deque<std::function<void(GameWrapper*)>> tasks;
    {
        std::scoped_lock lock(mutex_);
        hooks.swap(hooks_);
        drawables.swap(drawables_);
        tasks.swap(tasks_);
    }
}

void HostServicesImpl::Print(const std::string& line) { PrintLine(line); }

// [SECTION] HostServices

void HostServicesImpl::Log(const std::string& text) { Print(text); }

void HostServicesImpl::ExecuteCommand(const std::string& command, bool log) {
    // The echo is printed at once; the command itself only takes effect when the frame loop takes
    // it.
    if (log) Print("> " + command);
    std::scoped_lock lock(mutex_);
    commands_.push_back(command);
}

void HostServicesImpl::HookEvent(const std::string& eventName, pluginsdk::HookCallback callback, bool post) {
    std::scoped_lock lock(mutex_);
    hooks_.push_back(Hook{eventName, post, std::move(callback)});
}

void HostServicesImpl::RegisterDrawable(std::function<void(CanvasWrapper)> callback) {
    std::scoped_lock lock(mutex_);
    drawables_.push_back(std::move(callback));
}

void HostServicesImpl::Execute(std::function<void(GameWrapper*)> task) {
    std::scoped_lock lock(mutex_);
    tasks_.push_back(std::move(task));
}

std::pair<int, ImFont*> HostServicesImpl::LoadFont(const std::string& name, const std::string& file, int size,
                                                   ImFontConfig* config, const ImWchar* ranges) {
    // The plugin's relative name is resolved against the plugin folder; a missing file, or one
    // whose existence cannot be checked, falls back to the host's font.
    std::filesystem::path path = hostkit::ResolveFontFile(config_.pluginFolder, file);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) path = hostkit::FallbackFontFile();
    // ImGui asserts on a file that holds no font: the plugin gets the failure status instead.
    if (const std::string problem = hostkit::FontFileProblem(path); !problem.empty()) {
        Print("host: font " + path.string() + " " + problem + ": " + name + " not loaded");
        return {GuiManagerWrapper::kFontFailed, nullptr};
    }

    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* font = atlas->AddFontFromFileTTF(path.c_str(), static_cast<float>(size), config, ranges);
    if (font == nullptr) return {GuiManagerWrapper::kFontFailed, nullptr};
    if (!config_.mergeFont.empty()) {  // checked at start
        ImFontConfig merge;
        merge.MergeMode = true;
        // MergeMode adds the merge file's glyphs, at the same size and ranges, to the font just
        // added.
        atlas->AddFontFromFileTTF(config_.mergeFont.c_str(), static_cast<float>(size), &merge, ranges);
    }
    std::scoped_lock lock(mutex_);
    // Loading under a name already used replaces the map entry; the earlier font stays in the
    // atlas.
    fonts_[name] = font;
    fontsChanged_ = true;
    return {GuiManagerWrapper::kFontLoaded, font};
}

ImFont* HostServicesImpl::GetFont(const std::string& name) {
    std::scoped_lock lock(mutex_);
    auto it = fonts_.find(name);
    return it == fonts_.end() ? nullptr : it->second;
}

void HostServicesImpl::SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) {
    config_.http->SendRequest(std::move(request), std::move(callback));
}

void HostServicesImpl::SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) {
    config_.http->SendDownload(std::move(request), std::move(path), std::move(callback));
}

std::unique_ptr<pluginsdk::HostImage> HostServicesImpl::CreateImage(const std::filesystem::path& path, bool, bool) {
    // The canvas and ImGui flags are ignored; every image is an SdlImage made on the configured
    // renderer.
    return std::make_unique<SdlImage>(config_.renderer, path);
}

void HostServicesImpl::OpenUrl(const std::string& url) {
    // Without an openUrl handler the address is dropped.
    if (config_.openUrl) config_.openUrl(url);
}
