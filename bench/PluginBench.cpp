// [SECTION] Index
// - The world: one test host with the plugin loaded, authorised, a track in
//   the record, the card window open and its cover in the cache
// - Frames: empty, tick, card window, settings page
// - Work off the frame: one currently-playing reply, one settings save
// - main: runs them and prints each frame as a ratio to the empty frame
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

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
    static void Reply(SpotifyAPI& api, const std::string& body) { api.OnCurrentlyPlayingResponse(200, body, false); }
};

namespace {

constexpr const char* kCoverUrl = "https://i.scdn.co/image/ab67616d00001e02bench0000000000000000";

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
    std::string reply = ReadFile(MELVORY_FIXTURES "/service/swaj-GetUsersCurrentlyPlayingTrackRequest.json");

    World() {
        host.InstallFont();
        host.inGame = true;
        plugin = std::make_unique<LoadedPlugin>();
        (*plugin)->onLoad();
        SpotifyAPI& api = *(*plugin)->spotify;
        {
            std::scoped_lock lock(api.dataMutex);
            api.clientId = "5f1e2d3c4b5a69788796a5b4c3d2e1f0";
            api.clientSecret = "c0ffee00d15ea5e5ba5eba11deadbeef";
            api.accessToken = "BQD-bench-access-token";
            api.refreshToken = "AQB-bench-refresh-token";
            api.tokenExpiry = clock.SystemNowTicks() + 3600 * ManualClock::kTicksPerSecond;
            api.trackTitle = "The Extraordinarily Long Title of a Song That Keeps Going Well Past the Edge";
            api.artists = "The Verbose Orchestra, Friends of the Long Name Society";
            api.albumCoverUrl = kCoverUrl;
            api.progressMs = 83000;
            api.durationMs = 214000;
            api.isPlaying = true;
        }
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

    void WriteCover() {
        const std::filesystem::path folder = host.DataFolder() / "Melvory" / "cache";
        std::filesystem::create_directories(folder);
        std::vector<unsigned char> pixels(300 * 300 * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 7);
        const std::filesystem::path file = folder / CoverFileName(kCoverUrl);
        stbi_write_png(file.c_str(), 300, 300, 4, pixels.data(), 300 * 4);
    }

    void EmptyFrame() {
        host.NewFrame();
        host.EndFrame();
    }
    void TickFrame() {
        host.NewFrame();
        host.RunDrawables();
        host.EndFrame();
    }
    void CardFrame() {
        host.NewFrame();
        (*plugin)->Render();
        host.EndFrame();
    }
    void SettingsFrame() {
        host.NewFrame();
        ImGui::SetNextWindowSize(ImVec2(600, 700));
        ImGui::Begin("Settings");
        (*plugin)->RenderSettings();
        ImGui::End();
        host.EndFrame();
    }
};

World* world = nullptr;

// [SECTION] Frames

void BM_EmptyFrame(benchmark::State& state) {
    for (auto _ : state) world->EmptyFrame();
}
void BM_TickFrame(benchmark::State& state) {
    for (auto _ : state) world->TickFrame();
}
void BM_CardWindowFrame(benchmark::State& state) {
    for (auto _ : state) world->CardFrame();
}
void BM_SettingsPageFrame(benchmark::State& state) {
    for (auto _ : state) world->SettingsFrame();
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
    for (auto _ : state) {
        // Two positions 40 px apart: the value changes in every frame.
        io.MousePos.x = grab.x + (++frames % 2 == 0 ? 40.0f : 0.0f);
        world->SettingsFrame();
        if (frames % 256 == 0) world->host.ClearRecords();
    }
    io.MouseDown[0] = false;
    world->SettingsFrame();
    (*world->plugin)->settingsWriter.WaitUntilIdle();
    world->host.ClearRecords();
}

// [SECTION] Work off the frame

void BM_ParseCurrentlyPlayingReply(benchmark::State& state) {
    SpotifyAPI& api = *(*world->plugin)->spotify;
    for (auto _ : state) SpotifyAPITestPeer::Reply(api, world->reply);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * world->reply.size()));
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
BENCHMARK(BM_CardWindowFrame);
BENCHMARK(BM_SettingsPageFrame);
BENCHMARK(BM_SettingsDragFrame);
BENCHMARK(BM_ParseCurrentlyPlayingReply);
BENCHMARK(BM_SaveSettings)->UseRealTime();

// [SECTION] main

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the output goes to files and terminals alike.
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.benchmark_name()] = {
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6,
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6};
    }
    void PrintTable() const {
        const auto empty = times_.find("BM_EmptyFrame");
        std::printf("\n| benchmark | real time | CPU time | CPU time / empty frame |\n|---|---:|---:|---:|\n");
        for (const char* name : {"BM_EmptyFrame", "BM_TickFrame", "BM_CardWindowFrame", "BM_SettingsPageFrame",
                                 "BM_ParseCurrentlyPlayingReply", "BM_SaveSettings"}) {
            const auto it = times_.find(name);
            if (it == times_.end()) continue;
            const bool frame = std::string(name).ends_with("Frame");
            const auto [real, cpu] = it->second;
            if (frame && empty != times_.end() && empty->second.second > 0)
                std::printf("| %s | %.2f us | %.2f us | %.2f |\n", name, real, cpu, cpu / empty->second.second);
            else
                std::printf("| %s | %.2f us | %.2f us | |\n", name, real, cpu);
        }
    }

private:
    std::map<std::string, std::pair<double, double>> times_;  // real and CPU, microseconds
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    {
        World w;
        world = &w;
        // A frame that draws nothing would measure nothing.
        w.EmptyFrame();
        const int emptyVertices = ImGui::GetDrawData()->TotalVtxCount;
        w.CardFrame();
        if (ImGui::GetDrawData()->TotalVtxCount <= emptyVertices) {
            std::fprintf(stderr, "melvory-bench: the card window drew nothing\n");
            return 1;
        }
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintTable();
        world = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
