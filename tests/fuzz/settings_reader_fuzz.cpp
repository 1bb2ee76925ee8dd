// Settings-file bytes through the real load on the test host: any file ends
// in loaded settings or the parse-failure line, never in a crash, and what
// was loaded is within the clamp's bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>

#include "FuzzHost.h"
#include "Melvory.h"
#include "OverlaySettings.h"
#include "SettingsTestKit.h"
#include "platform/Protect.h"
#include "spotify/SpotifyAPI.h"

namespace {
struct Loader {
    TestHost& host = FuzzHost();
    std::shared_ptr<Melvory> plugin = std::make_shared<Melvory>();
    std::filesystem::path file = host.DataFolder() / "Melvory" / "LatestSave.json";

    Loader() {
        SetProtectKeyFile(host.Root() / "keys" / "protect.key");
        plugin->cvarManager = std::make_shared<CVarManagerWrapper>();
        plugin->gameWrapper = std::make_shared<GameWrapper>();
        std::filesystem::create_directories(file.parent_path());
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loader loader;
    {
        std::ofstream out(loader.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    overlaySettings = OverlaySettings{};
    loader.plugin->spotify = std::make_shared<SpotifyAPI>();
    loader.plugin->LoadSettings();
    // A loaded file has been clamped: clamping again changes nothing.
    const auto loaded = Flatten(overlaySettings);
    ClampSettings();
    const auto again = Flatten(overlaySettings);
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        const double a = loaded[i].second;
        const double b = again[i].second;
        FUZZ_CHECK(a == b || (std::isnan(a) && std::isnan(b)));
    }
    loader.host.ClearRecords();
    return 0;
}
