/*
 * A fake host for tests. It installs itself as the SDK's HostServices, records logs, commands,
 * opened URLs and HTTP calls, and lets the test drive hooks, drawables, queued tasks and request
 * completions by hand. Hook and drawable lists are copy-on-write snapshots, so callers iterate
 * them outside mutex_ and a callback may register more without disturbing the running loop. HTTP
 * goes to a live HttpBackend when one is set and otherwise waits in pending_ until CompleteAt.
 * Everything lives in a fresh temporary root that the destructor deletes.
 */
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

#include "DecodedImage.h"
#include "FontFile.h"
#include "TestPlatform.h"
#include "bakkesmod/wrappers/GuiManagerWrapper.h"

namespace {

// Decodes the file only when LoadForImGui is called; its own address serves as the texture id,
// non-null only while a decoded image is held.
class TestImage final : public pluginsdk::HostImage {
public:
    explicit TestImage(std::filesystem::path path) : path_(std::move(path)) {}
    bool LoadForImGui() override {
        image_ = hostkit::DecodeImageFile(path_);
        return !image_.empty();
    }
    bool IsLoadedForImGui() const override { return !image_.empty(); }
    ImTextureID GetImGuiTex() const override { return image_.empty() ? nullptr : const_cast<TestImage*>(this); }

private:
    std::filesystem::path path_;
    hostkit::DecodedImage image_;
};

// Copies the list and appends, leaving the old vector untouched for any caller still iterating a
// snapshot of it.
template <typename T>
std::shared_ptr<const std::vector<T>> Appended(const std::shared_ptr<const std::vector<T>>& list, T item) {
    auto next = std::make_shared<std::vector<T>>(*list);
    next->push_back(std::move(item));
    return next;
}

// A new folder of this process's own (create_directory fails on an existing one).
std::filesystem::path MakeTempRoot() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    // Each try draws a fresh random eight-hex-digit name; after 100 names that already exist it
    // gives up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "melvory-test-%08x", static_cast<unsigned>(random()));
        std::filesystem::path candidate = base / name;
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
    throw std::runtime_error("no temporary folder could be made");
}

}  // namespace

TestHost::TestHost() : root_(MakeTempRoot()), dataFolder_(root_ / "data") {
    std::filesystem::create_directories(dataFolder_);
    std::filesystem::create_directories(root_ / "bin" / "plugins");
    // The host owns a private ImGui context and makes it current around each ImGui call it makes.
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1280, 720);
    // With no ini file, ImGui writes no settings to disk.
    io.IniFilename = nullptr;
    pluginsdk::InstallHostServices(this);
    // Per-user files the plugin keeps outside the host (the key that protects
    // saved secrets) go into the temporary root, never the real home.
    if (const char* previous = std::getenv("XDG_DATA_HOME")) previousDataHome_ = previous;
    SetEnv("XDG_DATA_HOME", (root_ / "user-data").string());
}

TestHost::~TestHost() {
    // Uninstalling first makes wrapper calls from here on throw instead of reaching a host being
    // torn down; the backend is then drained so no live completion is still running.
    pluginsdk::InstallHostServices(nullptr);
    if (hostkit::HttpBackend* backend = backend_.load()) backend->WaitForAll();
    // Queued requests are dropped and their callbacks destroyed without running.
    DropPending();
    {
        std::scoped_lock lock(mutex_);
        // Replacing the lists releases the plugin's hook, drawable and task callbacks while the
        // rest of the host still exists.
        hooks_ = std::make_shared<std::vector<Hook>>();
        drawables_ = std::make_shared<std::vector<std::function<void(CanvasWrapper)>>>();
        tasks_.clear();
    }
    ImGui::DestroyContext(context_);
    std::error_code ignored;
    // Errors are ignored, so a folder that cannot be fully removed does not make the destructor
    // throw.
    std::filesystem::remove_all(root_, ignored);
    // Last: completions run above may still have reached for the key.
    if (previousDataHome_)
        SetEnv("XDG_DATA_HOME", *previousDataHome_);
    else
        UnsetEnv("XDG_DATA_HOME");
}

// [SECTION] Records

std::vector<std::string> TestHost::Logs() {
    // Each record accessor returns a copy, so the test reads it without holding mutex_ while host
    // threads keep appending.
    std::scoped_lock lock(mutex_);
    return logs_;
}

std::vector<std::string> TestHost::Commands() {
    std::scoped_lock lock(mutex_);
    return commands_;
}

std::vector<std::string> TestHost::OpenedUrls() {
    std::scoped_lock lock(mutex_);
    return openedUrls_;
}

bool TestHost::HasLog(const std::string& line) {
    std::scoped_lock lock(mutex_);
    for (const std::string& l : logs_)
        if (l == line) return true;
    return false;
}

void TestHost::ClearRecords() {
    std::scoped_lock lock(mutex_);
    logs_.clear();
    commands_.clear();
    openedUrls_.clear();
    // Clears httpCalls_ but not pending_; queued requests still await completion.
    httpCalls_.clear();
}

// [SECTION] Driving

void TestHost::RunDrawables() {
    std::shared_ptr<const std::vector<std::function<void(CanvasWrapper)>>> drawables;
    {
        std::scoped_lock lock(mutex_);
        // Only the snapshot pointer is taken under the lock. Drawables run unlocked, so one may
        // register another, which first runs on the next call.
        drawables = drawables_;
    }
    for (const auto& drawable : *drawables) drawable(CanvasWrapper(0x1000));
}

void TestHost::CallGameFunction(const std::string& eventName, void* params, const std::function<void(void*)>& game) {
    std::shared_ptr<const std::vector<Hook>> hooks;
    {
        std::scoped_lock lock(mutex_);
        hooks = hooks_;
    }
    // Pre hooks run first, then the game function if one is given, then post hooks, all from one
    // snapshot, so a hook added during this call runs only from the next call on. Every hook gets
    // the same fixed caller value.
    for (const Hook& hook : *hooks)
        if (!hook.post && hook.eventName == eventName) hook.callback(0x2000, params, eventName);
    if (game) game(params);
    for (const Hook& hook : *hooks)
        if (hook.post && hook.eventName == eventName) hook.callback(0x2000, params, eventName);
}

std::size_t TestHost::HookCount(const std::string& eventName, bool post) {
    std::scoped_lock lock(mutex_);
    std::size_t count = 0;
    // Adding the bool counts one for each hook that matches both the name and the phase.
    for (const Hook& hook : *hooks_) count += hook.eventName == eventName && hook.post == post;
    return count;
}

std::size_t TestHost::DrawableCount() {
    std::scoped_lock lock(mutex_);
    return drawables_->size();
}

void TestHost::RunTasks() {
    for (;;) {
        std::vector<std::function<void(GameWrapper*)>> tasks;
        {
            std::scoped_lock lock(mutex_);
            // Swapping out the whole queue lets tasks run unlocked. Tasks queued meanwhile land in
            // tasks_ and run in the next round, and the loop ends only when a round finds the
            // queue empty.
            tasks.swap(tasks_);
        }
        if (tasks.empty()) return;
        for (auto& task : tasks) task(gameWrapperForTasks_);
    }
}

std::size_t TestHost::PendingTaskCount() {
    std::scoped_lock lock(mutex_);
    return tasks_.size();
}

// [SECTION] HTTP

std::vector<TestHost::HttpCall> TestHost::HttpCalls() {
    std::scoped_lock lock(mutex_);
    return httpCalls_;
}

std::size_t TestHost::PendingHttpCount() {
    std::scoped_lock lock(mutex_);
    return pending_.size();
}

void TestHost::CompleteNext(int status, const std::string& body) { CompleteAt(0, status, body); }

void TestHost::CompleteAt(std::size_t pendingIndex, int status, const std::string& body) {
    Pending pending;
    {
        std::scoped_lock lock(mutex_);
        // With two requests pending, index 2 throws before anything changes.
        if (pendingIndex >= pending_.size()) throw std::out_of_range("no such pending request");
        pending = std::move(pending_[pendingIndex]);
        // Removed before the callback runs, so the callback may queue new requests and
        // PendingHttpCount already leaves this one out.
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(pendingIndex));
    }
    // A host delivers completions on threads of its own.
    std::thread worker([&] {
        if (pending.call.download) {
            // The body is written to the path only for status 200; other statuses leave the file
            // alone, yet the file callback still runs with the path.
            if (status == 200) std::ofstream(std::filesystem::path(pending.call.path), std::ios::binary) << body;
            pending.file(status, pending.call.path);
        } else {
            pending.text(status, body);
        }
    });
    // Joining makes the completion finish before CompleteAt returns, even though it ran on another
    // thread.
    worker.join();
}

void TestHost::DropPending() {
    std::vector<Pending> dropped;
    {
        std::scoped_lock lock(mutex_);
        // The callbacks are destroyed when `dropped` leaves scope, after the lock is released.
        dropped.swap(pending_);
    }
}

// [SECTION] Folders and fonts

void TestHost::SetDataFolder(const std::filesystem::path& folder) {
    std::scoped_lock lock(mutex_);
    dataFolder_ = folder;
}

std::filesystem::path TestHost::DataFolder() {
    std::scoped_lock lock(mutex_);
    return dataFolder_;
}

void TestHost::InstallFont() {
    std::filesystem::copy_file(hostkit::FallbackFontFile(), root_ / "font.ttf",
                               std::filesystem::copy_options::overwrite_existing);
}

void TestHost::SetFontStatus(const std::string& name, int status) {
    std::scoped_lock lock(mutex_);
    // A forced status makes LoadFont for this name return that status with a null font, without
    // touching the atlas.
    forcedFontStatus_[name] = status;
}

void TestHost::NewFrame(float deltaTime) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = deltaTime;
    // ImGui::NewFrame needs a built atlas. No renderer uploads the pixels, so a fixed texture id
    // is set once the atlas is built here.
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
    }
    ImGui::NewFrame();
}

ImDrawData* TestHost::EndFrame() {
    ImGui::SetCurrentContext(context_);
    ImGui::Render();
    return ImGui::GetDrawData();
}

// [SECTION] HostServices

void TestHost::Log(const std::string& text) {
    std::scoped_lock lock(mutex_);
    logs_.push_back(text);
}

// The log flag is ignored; every command is recorded.
void TestHost::ExecuteCommand(const std::string& command, bool) {
    std::scoped_lock lock(mutex_);
    commands_.push_back(command);
}

void TestHost::HookEvent(const std::string& eventName, pluginsdk::HookCallback callback, bool post) {
    std::scoped_lock lock(mutex_);
    // Copy-on-write: a new list replaces hooks_, so snapshots held by CallGameFunction stay valid.
    hooks_ = Appended(hooks_, Hook{eventName, post, std::move(callback)});
}

void TestHost::RegisterDrawable(std::function<void(CanvasWrapper)> callback) {
    std::scoped_lock lock(mutex_);
    drawables_ = Appended(drawables_, std::move(callback));
}

void TestHost::Execute(std::function<void(GameWrapper*)> task) {
    std::scoped_lock lock(mutex_);
    // Only queued; nothing runs until the test calls RunTasks.
    tasks_.push_back(std::move(task));
}

std::filesystem::path TestHost::GetDataFolder() { return DataFolder(); }

std::pair<int, ImFont*> TestHost::LoadFont(const std::string& name, const std::string& file, int size,
                                           ImFontConfig* config, const ImWchar* ranges) {
    {
        std::scoped_lock lock(mutex_);
        // A forced status wins over any file check.
        if (auto forced = forcedFontStatus_.find(name); forced != forcedFontStatus_.end())
            return {forced->second, nullptr};
    }
    // The file name is resolved against the root's bin/plugins folder; a missing file fails
    // without touching the atlas.
    const std::filesystem::path path = hostkit::ResolveFontFile(root_ / "bin" / "plugins", file);
    if (!std::filesystem::exists(path)) return {GuiManagerWrapper::kFontFailed, nullptr};
    ImGui::SetCurrentContext(context_);
    // The atlas call runs without mutex_, which is taken again only to record the font under its
    // name; a later load under the same name replaces the entry.
    ImFont* font = ImGui::GetIO().Fonts->AddFontFromFileTTF(path.string().c_str(), static_cast<float>(size), config,
                                                            ranges);
    if (font == nullptr) return {GuiManagerWrapper::kFontFailed, nullptr};
    std::scoped_lock lock(mutex_);
    fonts_[name] = font;
    return {GuiManagerWrapper::kFontLoaded, font};
}

ImFont* TestHost::GetFont(const std::string& name) {
    std::scoped_lock lock(mutex_);
    auto it = fonts_.find(name);
    return it == fonts_.end() ? nullptr : it->second;
}

void TestHost::SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) {
    {
        std::scoped_lock lock(mutex_);
        // The call is recorded with a copy of the request before it is moved on, whether it goes
        // live or waits.
        httpCalls_.push_back(HttpCall{request, false, {}});
    }
    // With a backend set, the request goes to it and never appears in pending_.
    if (hostkit::HttpBackend* backend = backend_.load()) {
        backend->SendRequest(std::move(request), std::move(callback));
        return;
    }
    std::scoped_lock lock(mutex_);
    // Without a backend, the request waits for CompleteAt or DropPending; the file completion
    // stays empty for a text request.
    pending_.push_back(Pending{HttpCall{std::move(request), false, {}}, std::move(callback), {}});
}

void TestHost::SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) {
    {
        std::scoped_lock lock(mutex_);
        httpCalls_.push_back(HttpCall{request, true, path});
    }
    if (hostkit::HttpBackend* backend = backend_.load()) {
        backend->SendDownload(std::move(request), std::move(path), std::move(callback));
        return;
    }
    std::scoped_lock lock(mutex_);
    // Same as SendRequest, but with the download flag set and the text completion left empty;
    // CompleteAt reads the flag to pick which callback to run.
    pending_.push_back(Pending{HttpCall{std::move(request), true, std::move(path)}, {}, std::move(callback)});
}

std::unique_ptr<pluginsdk::HostImage> TestHost::CreateImage(const std::filesystem::path& path, bool, bool) {
    // The load flags are ignored; decoding waits until LoadForImGui is called.
    return std::make_unique<TestImage>(path);
}

void TestHost::OpenUrl(const std::string& url) {
    std::function<void(const std::string&)> opener;
    {
        std::scoped_lock lock(mutex_);
        openedUrls_.push_back(url);
        // The opener is copied under the lock and called outside it, so it may call back into the
        // host without deadlocking on mutex_.
        opener = urlOpener;
    }
    if (opener) opener(url);
}
