// Currently-playing replies through the real reply handler, as 200 and as a
// status the handler parses too: any bytes end in a stored record or the
// failure line, never in a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzHost.h"
#include "spotify/SpotifyAPI.h"

struct SpotifyAPITestPeer {
    static void Reply(SpotifyAPI& api, int status, const std::string& body) {
        api.OnCurrentlyPlayingResponse(status, body, false, api.CurrentPollSession());
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TestHost& host = FuzzHost();
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto api = std::make_shared<SpotifyAPI>();
    for (int status : {200, 500}) SpotifyAPITestPeer::Reply(*api, status, body);
    host.ClearRecords();
    host.DropPending();
    return 0;
}
