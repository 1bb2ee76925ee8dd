/*
 * Runs one plugin inside a minimal game host. Start builds the ImGui context, the renderer, Game,
 * the host services and the plugin, then queues the scripted typing and clicks. Run calls Frame at
 * a fixed rate until it reaches a frame limit, a time limit or a scheduled time, or until quit,
 * and Stop tears everything down in reverse order. Each frame applies due state changes, sends
 * rich presence when due, draws the scene, the plugin's drawables and windows and the settings
 * tab, writes screenshots, and runs tasks and console commands. A browser thread signals its end
 * through browserDone_, which stamps the logged-in time.
 */
#include "HostApp.h"

// [SECTION] Index
// - Start-up: ImGui context, renderer, host services, plugin load
// - One frame: game, scene, drawables, windows, settings tab, tasks, commands
// - Shut-down: unload, requests in flight, plugin callbacks, library

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "FontFile.h"
#include "Game.h"
#include "HostServicesImpl.h"
#include "HostSettingsWindow.h"
#include "MenuCommand.h"
#include "PluginLibrary.h"
#include "PluginWindows.h"
#include "Renderer.h"
#include "RichPresenceCall.h"
#include "Scene.h"
#include "SettingsTyping.h"
#include "UrlOpener.h"
#include "bakkesmod/wrappers/CVarManagerWrapper.h"
#include "bakkesmod/wrappers/GameWrapper.h"

namespace {

using Clock = std::chrono::steady_clock;

// Used only when the renderer is headless and neither seconds nor frames were given.
constexpr double kDefaultHeadlessSeconds = 5.0;

// Inserts a five-digit frame number before the extension: "shot.png" at frame 42 becomes
// "shot-00042.png".
std::filesystem::path NumberedPng(const std::filesystem::path& path, long frame) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%05ld", frame);
    std::filesystem::path numbered = path;
    numbered.replace_filename(path.stem().string() + suffix + path.extension().string());
    return numbered;
}

// The host's own font, added before the plugin's so that it is the default.
void AddHostFont(const std::filesystem::path& mergeFont) {
    ImGuiIO& io = ImGui::GetIO();
    std::error_code ec;
    // Without the fallback font file, ImGui's built-in font is used and any merge font is skipped.
    if (std::filesystem::is_regular_file(hostkit::FallbackFontFile(), ec)) {
        io.Fonts->AddFontFromFileTTF(hostkit::FallbackFontFile().c_str(), 15.0f);
        if (!mergeFont.empty()) {  // checked at start
            ImFontConfig merge;
            merge.MergeMode = true;
            // Merges the Japanese glyph range into the font just added, so one default font covers
            // both.
            io.Fonts->AddFontFromFileTTF(mergeFont.c_str(), 15.0f, &merge, io.Fonts->GetGlyphRangesJapanese());
        }
    } else {
        io.Fonts->AddFontDefault();
    }
}

class Host {
public:
    Host(const HostOptions& options, const HostServicesSetup& setup) : options_(options), setup_(setup) {}
    int Run();

private:
    bool Start();
    void Frame(long frame, double now, float delta);
    void ApplyCommands();
    void CallRichPresence();
    void HandleKey(const SDL_Event& event);
    void ReportTypingFailure();
    void Stop();

    // Both are borrowed from RunHost's arguments, which outlive the Host because it lives only
    // inside that call.
    const HostOptions& options_;
    const HostServicesSetup& setup_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<HostServicesImpl> services_;
    std::unique_ptr<PluginLibrary> plugin_;
    PluginWindows windows_;
    SettingsTyping typing_;
    bool settingsOpen_ = false;
    bool quit_ = false;
    bool typingReported_ = false;
    // The settings tab is shown for the simulated input, and hidden again
    // afterwards unless it was asked for.
    bool automating_ = false;
    // Set by the browser thread and read by the frame thread, hence atomic.
    std::atomic<bool> browserDone_{false};
    std::thread browserThread_;
    std::u16string lastPresence_;
    // Makes the first presence result print even when it is empty.
    bool presenceSeen_ = false;
    bool Reached(const RunTime& time, double now) const;

    // When the run's events happened, seconds after start.
    std::optional<double> windowOpenedAt_;
    std::optional<double> loggedInAt_;
    // One done flag per scheduled entry, sized in Start, so each entry fires at most once.
    std::vector<bool> stateChangesDone_;
    std::vector<bool> snapshotsDone_;
    bool settingsShownAt_ = false;
    // The current frame's time, for the window callback, which has no time argument of its own.
    double now_ = 0;
};

// A time anchored to an event that has not happened yet is never reached. Anchored to a window
// opening at 3.5 s, a time of 2 s is reached from 5.5 s onward.
bool Host::Reached(const RunTime& time, double now) const {
    switch (time.anchor) {
        case RunTime::Anchor::Start: return now >= time.seconds;
        case RunTime::Anchor::WindowOpened: return windowOpenedAt_ && now >= *windowOpenedAt_ + time.seconds;
        case RunTime::Anchor::LoggedIn: return loggedInAt_ && now >= *loggedInAt_ + time.seconds;
    }
    return false;
}

// [SECTION] Start-up

bool Host::Start() {
    std::error_code ec;
    std::filesystem::create_directories(options_.dataFolder, ec);
    if (ec) {
        std::fprintf(stderr, "melvory-host: cannot create the data folder %s: %s\n", options_.dataFolder.c_str(),
                     ec.message().c_str());
        return false;
    }

    IMGUI_CHECKVERSION();
    context_ = ImGui::CreateContext();
    // A null ini file name stops ImGui from saving or loading window layout.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    // Makes window backgrounds fully opaque.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
    AddHostFont(options_.mergeFont);

    std::string error;
    renderer_ = Renderer::Create(options_.headless, options_.width, options_.height, error);
    if (!renderer_) {
        std::fprintf(stderr, "melvory-host: %s\n", error.c_str());
        return false;
    }

    game_ = std::make_unique<Game>(options_.state, options_.presenceInterval);
    HostServicesImpl::Config config;
    config.dataFolder = std::filesystem::absolute(options_.dataFolder, ec);
    // Two levels down, so that the plugin's "../../font.ttf" is DATA/font.ttf.
    config.pluginFolder = config.dataFolder / "plugins" / "settings";
    config.mergeFont = options_.mergeFont;
    config.http = setup_.http;
    config.renderer = renderer_->Sdl();
    // game_ is released only with the Host, after Stop has reset services_, so these lambdas never
    // see a dead Game.
    Game* game = game_.get();
    config.isInGame = [game] { return IsInGameState(game->State()); };
    config.isInOnlineGame = [game] { return IsInOnlineGameState(game->State()); };
    config.isInFreeplay = [game] { return IsInFreeplayState(game->State()); };
    config.openUrl = [this](const std::string& url) {
        if (setup_.browser) {
            services_->Print("browser: following " + url);
            // The stand-in talks to the plugin's loopback server: not on the frame thread.
            if (browserThread_.joinable()) browserThread_.join();
            browserThread_ = std::thread([this, url] {
                setup_.browser(url);
                browserDone_ = true;
            });
        } else if (!OpenInSystemBrowser(url)) {
            services_->Print("browser: could not open " + url);
        }
    };
    services_ = std::make_unique<HostServicesImpl>(std::move(config));
    // Installed before the library is opened, and removed in Stop only after the plugin has been
    // reset.
    pluginsdk::InstallHostServices(services_.get());

    plugin_ = PluginLibrary::Open(options_.pluginPath, error);
    if (!plugin_) {
        std::fprintf(stderr, "melvory-host: %s\n", error.c_str());
        return false;
    }
    // The first window that opens stamps windowOpenedAt_, the anchor for WindowOpened times.
    windows_.onChange = [this](const std::string& name, bool open) {
        services_->Print("window: " + name + (open ? " opened" : " closed"));
        if (open && !windowOpenedAt_) windowOpenedAt_ = now_;
    };
    // The plugin receives the ImGui context as an integer handle.
    const auto contextHandle = reinterpret_cast<std::uintptr_t>(context_);
    if (auto* window = plugin_->Window()) {
        window->SetImGuiContext(contextHandle);
        windows_.Add(plugin_->MenuName(), window);
    }
    if (auto* settings = plugin_->SettingsWindow()) settings->SetImGuiContext(contextHandle);
    services_->Print("host: loaded " + plugin_->PluginName() + " " +
                     (plugin_->Record().version != nullptr ? plugin_->Record().version : "") + " (host API " +
                     std::to_string(plugin_->Record().hostApiBuild) + ")");
    plugin_->Load(std::make_shared<CVarManagerWrapper>(), std::make_shared<GameWrapper>());

    settingsOpen_ = options_.showSettings;
    if (options_.authenticate) {
        typing_.Type("Client Id", options_.clientId);
        typing_.Type("Client Secret", options_.clientSecret);
        typing_.Click("Authenticate");
    }
    // After authenticating the settings page takes a few seconds to appear.
    const int patience = options_.authenticate ? options_.fps * 10 : 30;
    for (const std::string& label : options_.clicks) typing_.Click(label, patience);
    // Automation runs only while queued typing steps remain.
    automating_ = !typing_.Done();
    stateChangesDone_.assign(options_.stateChanges.size(), false);
    snapshotsDone_.assign(options_.snapshots.size(), false);
    return true;
}

// [SECTION] One frame

void Host::CallRichPresence() {
    // Hooks run through the host services around the call; each integrity flag that fails prints
    // its own error line.
    const RichPresenceResult result =
        ::CallRichPresence(GamePresenceText(game_->State()), [this](bool post, void* params) {
            services_->RunHooks(kRichPresenceFunction, post, params);
        });
    if (!result.gameTextIntact) services_->Print("presence: error: a hook wrote into the game's own text");
    if (!result.blockIntact) services_->Print("presence: error: a hook wrote outside the text record");
    if (!result.recordReleased) services_->Print("presence: error: the text record was not handed back");
    // The received text is printed only when it differs from the last one, so a steady presence
    // logs once.
    if (!presenceSeen_ || result.received != lastPresence_) {
        services_->Print("presence: " + Utf16ToUtf8(result.received));
        lastPresence_ = result.received;
        presenceSeen_ = true;
    }
}

// A command either parses as a menu command for a known window or is reported, never silently
// dropped.
void Host::ApplyCommands() {
    for (const std::string& command : services_->TakeCommands()) {
        const std::optional<MenuCommand> menu = ParseMenuCommand(command);
        if (!menu)
            services_->Print("console: unknown command: " + command);
        else if (!windows_.Apply(*menu))
            services_->Print("console: no window named " + menu->window);
    }
}

void Host::HandleKey(const SDL_Event& event) {
    // Key repeats are ignored, so holding a key acts only once.
    if (event.type != SDL_KEYDOWN || event.key.repeat != 0) return;
    const SDL_Keycode key = event.key.keysym.sym;
    if (key == SDLK_F2) {
        settingsOpen_ = !settingsOpen_;
        return;
    }
    // F2 and Escape still work while ImGui takes text; the digit keys are held back then so that
    // typing does not change the game state.
    if (key == SDLK_ESCAPE) quit_ = true;
    if (ImGui::GetIO().WantTextInput) return;
    const GameState states[] = {GameState::Menu, GameState::Match, GameState::OnlineMatch, GameState::Freeplay};
    // SDLK_1 to SDLK_4 are the consecutive character codes '1' to '4', so key - SDLK_1 indexes
    // states 0 to 3.
    if (key >= SDLK_1 && key <= SDLK_4) {
        game_->SetState(states[key - SDLK_1]);
        services_->Print(std::string("game: ") + GameStateName(game_->State()));
    }
}

// Prints a typing failure only once, however many frames it stays set.
void Host::ReportTypingFailure() {
    if (typing_.Failure().empty() || typingReported_) return;
    services_->Print("host: " + typing_.Failure());
    typingReported_ = true;
}

void Host::Frame(long frame, double now, float delta) {
    now_ = now;
    // The browser's end marks the logged-in anchor on the first frame after it.
    if (browserDone_ && !loggedInAt_) loggedInAt_ = now;
    for (std::size_t i = 0; i < options_.stateChanges.size(); ++i) {
        if (stateChangesDone_[i] || !Reached(options_.stateChanges[i].at, now)) continue;
        stateChangesDone_[i] = true;
        game_->SetState(options_.stateChanges[i].state);
        services_->Print(std::string("game: ") + GameStateName(game_->State()));
    }
    if (game_->PresenceDue(now)) CallRichPresence();
    if (options_.settingsAt && !settingsShownAt_ && Reached(*options_.settingsAt, now)) {
        settingsShownAt_ = true;
        settingsOpen_ = true;
    }

    // Fonts are rebuilt before the frame begins, because the font atlas must not change between
    // NewFrame and Render.
    if (services_->TakeFontsChanged()) renderer_->RebuildFonts();
    renderer_->BeginFrame(delta);
    typing_.BeforeNewFrame();
    ImGui::NewFrame();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    DrawScene(ImGui::GetBackgroundDrawList(), size, game_->State(), now);

    services_->RunDrawables();
    // Commands are applied here and again after the tasks, so commands queued by drawables or by
    // tasks take effect in the same frame.
    ApplyCommands();
    windows_.RenderOpen([](BakkesMod::Plugin::PluginWindow& window) { window.Render(); });
    // During automation the settings tab is forced open every frame, even if F2 closed it.
    if (automating_) settingsOpen_ = true;
    DrawHostSettingsWindow(&settingsOpen_, plugin_->SettingsWindow(), plugin_->PluginName(),
                           typing_.Done() ? nullptr : &typing_);
    ReportTypingFailure();
    // When authenticating, automation also waits for the browser to finish, so the tab stays open
    // through the login.
    if (automating_ && typing_.Done() && (!options_.authenticate || browserDone_)) {
        automating_ = false;
        if (!options_.showSettings) settingsOpen_ = false;
    }

    ImGui::Render();
    renderer_->Present(ImGui::GetDrawData());
    // Frame 0 is always written, since 0 is a multiple of any pngEvery.
    if (options_.pngEvery > 0 && frame % options_.pngEvery == 0) renderer_->WritePng(NumberedPng(options_.pngPath, frame));
    for (std::size_t i = 0; i < options_.snapshots.size(); ++i) {
        if (snapshotsDone_[i] || !Reached(options_.snapshots[i].at, now)) continue;
        snapshotsDone_[i] = true;
        const std::filesystem::path& file = options_.snapshots[i].file;
        services_->Print((renderer_->WritePng(file) ? "host: wrote " : "host: could not write ") + file.string());
    }

    // Plugin tasks run after presenting, with their commands applied just below.
    services_->RunTasks();
    ApplyCommands();
}

int Host::Run() {
    if (!Start()) {
        Stop();
        // Exit code 2 is a failed start; Stop still runs to undo whatever parts Start had built.
        return 2;
    }
    const double fps = options_.fps;
    std::optional<double> seconds = options_.seconds;
    if (!seconds && !options_.frames && renderer_->Headless()) seconds = kDefaultHeadlessSeconds;

    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    long frame = 0;
    for (;; ++frame) {
        if (!renderer_->PollEvents([this](const SDL_Event& e) { HandleKey(e); }) || quit_) break;
        const Clock::time_point now = Clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        const float delta = std::chrono::duration<float>(now - last).count();
        last = now;
        // On the first frame last equals start, so the delta would be zero; one frame period,
        // 1/fps, is used instead.
        Frame(frame, elapsed, frame == 0 ? static_cast<float>(1.0 / fps) : delta);
        // A time limit stops on the frame after which the next frame would reach it: 5 s at 60 fps
        // ends once elapsed reaches about 4.983 s.
        const bool lastFrame = (options_.frames && frame + 1 >= *options_.frames) ||
                               (seconds && elapsed + 1.0 / fps >= *seconds) ||
                               (options_.until && Reached(*options_.until, elapsed));
        if (lastFrame) break;
        // Sleeps until an absolute time measured from start, so late frames do not push back all
        // later ones.
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>((frame + 1) / fps)));
    }
    // A step left undone fails the run as one whose wait ran out.
    typing_.EndRun();
    ReportTypingFailure();
    // The final image is written after the loop; a failed write returns 1.
    if (!options_.pngPath.empty()) {
        if (!renderer_->WritePng(options_.pngPath)) {
            std::fprintf(stderr, "melvory-host: could not write %s\n", options_.pngPath.c_str());
            Stop();
            return 1;
        }
        services_->Print("host: wrote " + options_.pngPath.string());
    }
    // The loop breaks before incrementing frame, so frame + 1 frames were run.
    services_->Print("host: " + std::to_string(frame + 1) + " frames");
    const bool typingFailed = !typing_.Failure().empty();
    Stop();
    // Exit code 3 when a typing step failed, otherwise 0.
    return typingFailed ? 3 : 0;
}

// [SECTION] Shut-down

void Host::Stop() {
    // The browser stand-in may still be talking to the plugin's loopback server.
    if (browserThread_.joinable()) browserThread_.join();
    // Windows are dropped before unloading, so no plugin window is rendered after Unload.
    if (plugin_) {
        windows_.Clear();
        plugin_->Unload();
    }
    // Requests in flight complete (cancelled) while the library is still there.
    if (setup_.requestsInFlight && services_) {
        // Requests are counted only to report them; the cancel and the wait below run either way.
        const std::size_t inFlight = setup_.requestsInFlight();
        if (inFlight > 0) services_->Print("host: cancelling " + std::to_string(inFlight) + " request(s) in flight");
    }
    // Cancels first, then waits, so every pending request completes before the plugin's callbacks
    // are dropped and the library is released.
    if (setup_.cancelRequests) setup_.cancelRequests();
    if (setup_.http != nullptr) setup_.http->WaitForAll();
    if (services_) services_->DropPluginCallbacks();
    plugin_.reset();
    // Removes the host services only after the plugin is gone, then releases them, then the
    // renderer.
    pluginsdk::InstallHostServices(nullptr);
    services_.reset();
    renderer_.reset();
    // The context is destroyed last, after the renderer that draws with it.
    if (context_ != nullptr) ImGui::DestroyContext(context_);
    context_ = nullptr;
}

}  // namespace

// The Host lives only for this call, so the borrowed options and setup outlive it.
int RunHost(const HostOptions& options, const HostServicesSetup& setup) {
    Host host(options, setup);
    return host.Run();
}
