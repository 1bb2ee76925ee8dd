// [SECTION] Index
// - The world: one test host with the plugin loaded, authorised, a track in
//   the record, the card window open and its cover in the cache
// - Checks: each benchmark proves once, before timing, that its path ran
// - Frames: empty, tick (through the host's dispatch and alone), card window,
//   settings page; each reports its heap allocations per iteration ("allocs")
// - Work off the frame: recorded replies through the reply handler beside a
//   bare parse of the same bytes, one settings save
// - The ratio table
// - main
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AllocationCounter.h"
#include "DrawReadback.h"
#include "Fonts.h"
#include "LoadedPlugin.h"
#include "Logging.h"
#include "ManualClock.h"
#include "OverlaySettings.h"
#include "PluginThreads.h"
#include "TestHost.h"
#include "overlay/CoverFileName.h"
#include "spotify/SpotifyAPI.h"

// Reaches the reply handler the poll's completion calls.
struct SpotifyAPITestPeer {
    using Session = SpotifyAPI::PollSession;
    static Session Current(SpotifyAPI& api) { return api.CurrentPollSession(); }
    static void Reply(SpotifyAPI& api, const std::string& body, const Session& sent) {
        api.OnCurrentlyPlayingResponse(200, body, false, sent);
    }
    static void Reply(SpotifyAPI& api, const std::string& body) { Reply(api, body, Current(api)); }
};

namespace {

constexpr const char* kCoverUrl = "https://i.scdn.co/image/ab67616d00001e02bench0000000000000000";
constexpr const char* kTitle = "The Extraordinarily Long Title of a Song That Keeps Going Well Past the Edge";
constexpr const char* kArtists = "The Verbose Orchestra, Friends of the Long Name Society";
// Replies the plugin accepts: the shortest and the largest of the recordings.
constexpr const char* kReplies[] = {"pyspot-playback_4", "pyspot-playback_1"};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// [SECTION] The world

struct World {
    TestHost host;
    ManualClock clock;
    std::unique_ptr<LoadedPlugin> plugin;

    World() {
        host.InstallFont();
        host.inGame = true;
        plugin = std::make_unique<LoadedPlugin>();
        (*plugin)->onLoad();
        SpotifyAPI& api = Api();
        {
            std::scoped_lock lock(api.dataMutex);
            api.clientId = "5f1e2d3c4b5a69788796a5b4c3d2e1f0";
            api.clientSecret = "c0ffee00d15ea5e5ba5eba11deadbeef";
            api.accessToken = "BQD-bench-access-token";
            api.refreshToken = "AQB-bench-refresh-token";
            api.tokenExpiry = clock.SystemNowTicks() + 3600 * ManualClock::kTicksPerSecond;
        }
        SetTrack();
        {
            std::scoped_lock lock(settingsMutex);
            overlaySettings.compactShowAlbumCover = true;
        }
        WriteCover();
        (*plugin)->OnOpen();
        // Fonts built, cover loaded, scrolling under way.
        for (int i = 0; i < 10; ++i) CardFrame();
    }

    ~World() {
        (*plugin)->onUnload();
        plugin.reset();
        clock.AdvanceSeconds(1);
        JoinPluginThreads();
    }

    SpotifyAPI& Api() { return *(*plugin)->spotify; }

    // The card's track, as a reply would store it (the parse benchmarks replace it).
    void SetTrack() {
        SpotifyAPI& api = Api();
        std::string body = ReadFile(MELVORY_FIXTURES "/service/pyspot-current_playing_track.json");
        nlohmann::json reply = nlohmann::json::parse(body);
        reply["progress_ms"] = 83000;
        reply["is_playing"] = true;
        reply["item"]["name"] = kTitle;
        reply["item"]["duration_ms"] = 214000;
        reply["item"]["artists"] = nlohmann::json::array({{{"name", "The Verbose Orchestra"}},
                                                          {{"name", "Friends of the Long Name Society"}}});
        reply["item"]["album"]["images"] = nlohmann::json::array({{{"url", kCoverUrl}}});
        SpotifyAPITestPeer::Reply(api, reply.dump());
    }

    void WriteCover() {
        const std::filesystem::path folder = host.DataFolder() / "Melvory" / "cache";
        std::filesystem::create_directories(folder);
        std::vector<unsigned char> pixels(300 * 300 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
        const std::filesystem::path file = folder / CoverFileName(kCoverUrl);
        stbi_write_png(file.c_str(), 300, 300, 4, pixels.data(), 300 * 4);
    }

    ImDrawData* EmptyFrame() {
        host.NewFrame();
        return host.EndFrame();
    }
    void Tick() { (*plugin)->PollAndUpdateOverlay(); }
    ImDrawData* TickFrame() {
        host.NewFrame();
        host.RunDrawables();
        return host.EndFrame();
    }
    ImDrawData* CardFrame() {
        host.NewFrame();
        (*plugin)->Render();
        return host.EndFrame();
    }
    ImDrawData* SettingsFrame() {
        host.NewFrame();
        ImGui::SetNextWindowSize(ImVec2(600, 700));
        ImGui::Begin("Settings");
        (*plugin)->RenderSettings();
        ImGui::End();
        return host.EndFrame();
    }
};

World* world = nullptr;

// [SECTION] Checks

bool DrewText(const std::vector<DrawnVertex>& vertices, const ImFont* font, const std::string& text,
              std::size_t atLeast) {
    for (const DrawnText& run : DrawnTexts(vertices, font))
        if (run.text.size() >= atLeast && text.find(run.text) != std::string::npos) return true;
    return false;
}

const ImFont* DefaultFont() {
    const ImGuiIO& io = ImGui::GetIO();
    return io.FontDefault != nullptr ? io.FontDefault : io.Fonts->Fonts[0];
}

// Skips the benchmark (reported as an error) when `ok` is false.
bool Check(benchmark::State& state, bool ok, const char* what) {
    if (!ok) state.SkipWithError(what);
    return ok;
}

// The tick sends "openmenu" for a closed window in a game: seeing it proves
// the whole tick ran, authorisation and game state included.
template <typename RunTick>
bool TickRan(RunTick&& runTick) {
    Melvory& plugin = *world->plugin->plugin;
    world->host.ClearRecords();
    plugin.isWindowOpen = false;
    runTick();
    plugin.isWindowOpen = true;
    const bool sent = world->host.Commands() == std::vector<std::string>{"openmenu Melvory"};
    world->host.ClearRecords();
    return sent;
}

// Runs the timed loop; reports the heap allocations per iteration.
template <typename Body>
void Timed(benchmark::State& state, Body&& body) {
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = HeapAllocations();
        body();
        allocations += HeapAllocations() - before;
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

// [SECTION] Frames

void BM_EmptyFrame(benchmark::State& state) {
    if (!Check(state, world->EmptyFrame()->TotalVtxCount == 0, "the empty frame drew something")) return;
    Timed(state, [] { world->EmptyFrame(); });
}

void BM_TickFrame(benchmark::State& state) {
    if (!Check(state, TickRan([] { world->TickFrame(); }), "the host's dispatch did not run the tick")) return;
    Timed(state, [] { world->TickFrame(); });
}

void BM_TickOnly(benchmark::State& state) {
    if (!Check(state, TickRan([] { world->Tick(); }), "the tick did not run")) return;
    Timed(state, [] { world->Tick(); });
}

void BM_CardWindowFrame(benchmark::State& state) {
    const std::vector<DrawnVertex> card = OfWindow(DrawnVertices(world->CardFrame()), "Melvory");
    ImageWrapper* cover = (*world->plugin)->albumCover.get();
    const bool drawn = cover != nullptr && !WithTexture(card, cover->GetImGuiTex()).empty() &&
                       DrewText(card, fontLarge, kTitle, 10) && DrewText(card, fontRegular, kArtists, 10) &&
                       DrewText(card, fontRegular, "1:23 / 3:34", 11);
    if (!Check(state, drawn, "the card lacks its cover, title, artists or time text")) return;
    Timed(state, [] { world->CardFrame(); });
}

void BM_SettingsPageFrame(benchmark::State& state) {
    // A checkbox, a colour editor and a slider with its value; the window is
    // shorter than the page, so the last sections are not drawn.
    const std::vector<DrawnVertex> page = OfWindow(DrawnVertices(world->SettingsFrame()), "Settings");
    const bool drawn = DrewText(page, DefaultFont(), "Show Overlay", 12) &&
                       DrewText(page, DefaultFont(), "Background Color", 16) &&
                       DrewText(page, DefaultFont(), "Width", 5) && DrewText(page, DefaultFont(), "225", 3);
    if (!Check(state, drawn, "the settings page lacks its controls")) return;
    Timed(state, [] { world->SettingsFrame(); });
}

// The page while the "Width" slider is dragged: the value changes in every
// frame, so every frame clamps and hands a snapshot to the settings writer.
void BM_SettingsDragFrame(benchmark::State& state) {
    ImGuiIO& io = ImGui::GetIO();
    world->SettingsFrame();
    // Find the slider: the mouse goes down the window until ImGui hovers it.
    ImGuiWindow* window = ImGui::FindWindowByName("Settings");
    const ImGuiID slider = window != nullptr ? ImHashStr("Width", 0, window->ID) : 0;
    ImVec2 grab(-1, -1);
    for (float y = window != nullptr ? window->Pos.y : 0; window != nullptr && y < window->Pos.y + window->Size.y;
         y += 2) {
        io.MousePos = ImVec2(window->Pos.x + 150, y);
        world->SettingsFrame();
        world->SettingsFrame();
        if (ImGui::GetCurrentContext()->HoveredId == slider) {
            grab = io.MousePos;
            break;
        }
    }
    io.MouseDown[0] = true;
    world->SettingsFrame();
    float before;
    {
        std::scoped_lock lock(settingsMutex);
        before = overlaySettings.overlayWidth;
    }
    io.MousePos.x += 40;
    world->SettingsFrame();
    bool dragged;
    {
        std::scoped_lock lock(settingsMutex);
        dragged = grab.x >= 0 && overlaySettings.overlayWidth != before;
    }
    if (!dragged) {
        io.MouseDown[0] = false;
        state.SkipWithError("the drag did not reach the Width slider");
        return;
    }
    std::size_t frames = 0;
    Timed(state, [&] {
        // Two positions 40 px apart: the value changes in every frame.
        io.MousePos.x = grab.x + (++frames % 2 == 0 ? 40.0f : 0.0f);
        world->SettingsFrame();
        if (frames % 256 == 0) world->host.ClearRecords();
    });
    io.MouseDown[0] = false;
    world->SettingsFrame();
    (*world->plugin)->settingsWriter.WaitUntilIdle();
    world->host.ClearRecords();
}

// [SECTION] Work off the frame

struct RecordedReply {
    std::string body;
    std::string title;
};

void BM_ParseCurrentlyPlayingReply(benchmark::State& state, const RecordedReply& reply) {
    SpotifyAPI& api = world->Api();
    {
        std::scoped_lock lock(api.dataMutex);
        api.trackTitle = "-";
    }
    world->host.ClearRecords();
    SpotifyAPITestPeer::Reply(api, reply.body);
    std::string stored;
    {
        std::scoped_lock lock(api.dataMutex);
        stored = api.trackTitle;
    }
    if (!Check(state, stored == reply.title && world->host.Logs().empty(), "the reply took the failure path"))
        return;
    // Taken as the poll takes it when it sends, not in the reply's time.
    const SpotifyAPITestPeer::Session sent = SpotifyAPITestPeer::Current(api);
    Timed(state, [&] { SpotifyAPITestPeer::Reply(api, reply.body, sent); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.body.size()));
    world->SetTrack();
}

void BM_BareJsonParse(benchmark::State& state, const RecordedReply& reply) {
    if (!Check(state, nlohmann::json::parse(reply.body)["item"]["name"] == reply.title, "the reply did not parse"))
        return;
    Timed(state, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(reply.body)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.body.size()));
}

// One save as onUnload makes it: snapshot, hand-over, the write with its
// flushes to the disk and the wait for it. Wall time: the work is on the
// writer thread and the disk.
void BM_SaveSettings(benchmark::State& state) {
    world->host.ClearRecords();
    (*world->plugin)->SaveSettings();
    if (!world->host.HasLog("[Melvory/Info]: Saved Settings!")) {
        state.SkipWithError("the save wrote no file");
        return;
    }
    std::size_t saves = 0;
    for (auto _ : state) {
        (*world->plugin)->SaveSettings();
        // The host keeps every console line; keep that from growing.
        if (++saves % 256 == 0) world->host.ClearRecords();
    }
}

BENCHMARK(BM_EmptyFrame);
BENCHMARK(BM_TickFrame);
BENCHMARK(BM_TickOnly);
BENCHMARK(BM_CardWindowFrame);
BENCHMARK(BM_SettingsPageFrame);
BENCHMARK(BM_SettingsDragFrame);
BENCHMARK(BM_SaveSettings)->UseRealTime();

// Registered in main, once the replies are read.
std::vector<RecordedReply> replies;
void RegisterReplyBenchmarks() {
    for (const char* name : kReplies) {
        std::string body = ReadFile(std::string(MELVORY_FIXTURES "/service/") + name + ".json");
        const std::string title = nlohmann::json::parse(body)["item"]["name"].get<std::string>();
        replies.push_back(RecordedReply{std::move(body), title});
    }
    for (std::size_t i = 0; i < replies.size(); ++i) {
        const std::string name = kReplies[i];
        benchmark::RegisterBenchmark(("BM_ParseCurrentlyPlayingReply/" + name).c_str(), BM_ParseCurrentlyPlayingReply,
                                     std::cref(replies[i]));
        benchmark::RegisterBenchmark(("BM_BareJsonParse/" + name).c_str(), BM_BareJsonParse, std::cref(replies[i]));
    }
}

// [SECTION] The ratio table

// What each figure is compared with: the settings drag with the idle page, a
// reply through the handler with the bare parse of the same bytes, every
// other frame with the empty frame.
std::string BaseOf(const std::string& name) {
    if (name == "BM_SettingsDragFrame") return "BM_SettingsPageFrame";
    const std::string parse = "BM_ParseCurrentlyPlayingReply/";
    if (name.rfind(parse, 0) == 0) return "BM_BareJsonParse/" + name.substr(parse.size());
    if (name.ends_with("Frame") || name == "BM_TickOnly") return "BM_EmptyFrame";
    return "";
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output goes to files and terminals alike.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    bool ReportContext(const Context& context) override {
        cpus_ = context.cpu_info.num_cpus;
        return ConsoleReporter::ReportContext(context);
    }

    // With repetitions the median stands for the benchmark, else its one run.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.str();
            Figures& f = figures_[name];
            if (f.fromMedian && !median) continue;
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e-6;
            f.real = run.GetAdjustedRealTime() / unit;
            f.cpu = run.GetAdjustedCPUTime() / unit;
            const auto allocs = run.counters.find("allocs");
            f.allocs = allocs != run.counters.end() ? allocs->second.value : -1;
            f.fromMedian = median;
            if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
        }
    }

    void PrintTable() const {
        char date[32];
        const std::time_t now = std::time(nullptr);
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
        std::printf("\nRun of %s on %d cores; ratios of CPU time.\n\n", date, cpus_);
        std::printf("| benchmark | real time | CPU time | ratio | of | allocs/iter |\n|---|---:|---:|---:|---|---:|\n");
        for (const std::string& name : order_) {
            const Figures& f = figures_.at(name);
            std::printf("| %s | %.3f us | %.3f us |", name.c_str(), f.real, f.cpu);
            const std::string base = BaseOf(name);
            const auto b = figures_.find(base);
            if (b != figures_.end() && b->second.cpu > 0)
                std::printf(" %.3f | %s |", f.cpu / b->second.cpu, base.c_str());
            else
                std::printf(" | |");
            if (f.allocs >= 0)
                std::printf(" %.2f |\n", f.allocs);
            else
                std::printf(" |\n");
        }
    }

private:
    struct Figures {
        double real = 0, cpu = 0, allocs = -1;  // microseconds; allocs -1: not counted
        bool fromMedian = false;
    };
    std::map<std::string, Figures> figures_;
    std::vector<std::string> order_;
    int cpus_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    CountImGuiAllocations();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        World w;
        world = &w;
        RegisterReplyBenchmarks();
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintTable();
        world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
