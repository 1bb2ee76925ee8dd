#include "BuiltInService.h"

#include "BrowserStandIn.h"
#include "ConsoleOutput.h"

namespace {
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }
}  // namespace

BuiltInService::BuiltInService(const std::filesystem::path& folder, hostkit::CurlHttp& http)
    : service_(fakeservice::FakeSpotifyService::Options{.folder = folder}),
      playlist_(DemoPlaylist()),
      start_(std::chrono::steady_clock::now()) {
    for (const std::string& host : fakeservice::FakeSpotifyService::Hosts())
        http.RouteHost(host, "127.0.0.1", service_.Port());
    http.SetCaFile(service_.CaFile());
    service_.SetDefaultReply(PlaylistReplyAt(playlist_, std::chrono::milliseconds(0), NowMs()));
    driver_ = std::thread([this] { Drive(); });
}

BuiltInService::~BuiltInService() {
    stopping_ = true;
    driver_.join();
}

// The fake answers with its default reply; moving that along in small steps
// makes it follow the playlist closely enough for a poll once a second.
void BuiltInService::Drive() {
    while (!stopping_) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
        service_.SetDefaultReply(PlaylistReplyAt(playlist_, elapsed, NowMs()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void BuiltInService::Browse(const std::string& url) const {
    const fakeservice::BrowserStandIn browser(service_);
    const fakeservice::BrowserStandIn::Visit visit = browser.Open(url);
    for (const auto& hop : visit.hops)
        PrintLine("browser: " + std::to_string(hop.status) + " " + WithoutQuery(hop.url));
}
