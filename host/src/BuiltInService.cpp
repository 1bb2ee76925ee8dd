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

BuiltInService::BuiltInService(const std::filesystem::path& folder, hostkit::CurlHttp& http,
                               std::chrono::milliseconds replyDelay)
    : service_(fakeservice::FakeSpotifyService::Options{.folder = folder}),
      playlist_(DemoPlaylist()),
      replyDelay_(replyDelay) {
    for (const std::string& host : fakeservice::FakeSpotifyService::Hosts())
        http.RouteHost(host, "127.0.0.1", service_.Port());
    http.SetCaFile(service_.CaFile());
    Drive();
    driver_ = std::thread([this] {
        while (!stopping_) {
            Drive();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
}

BuiltInService::~BuiltInService() {
    stopping_ = true;
    driver_.join();
}

// The fake answers with its default reply; moving that along in small steps
// (every 50 ms) makes it follow the playlist closely enough for a poll once a second.
// The playlist starts with the first poll, so that the first track is the
// first thing the card shows, however long authorising took.
void BuiltInService::Drive() {
    const auto now = std::chrono::steady_clock::now();
    if (!started_ && service_.Count("/v1/me/player/currently-playing") > 0) {
        started_ = true;
        start_ = now;
    }
    const auto elapsed =
        started_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - start_) : std::chrono::milliseconds(0);
    for (const std::string& line : log_.NewLines(service_)) PrintLine(line);
    fakeservice::Reply reply = PlaylistReplyAt(playlist_, elapsed, NowMs());
    reply.delay = replyDelay_;
    service_.SetDefaultReply(std::move(reply));
}

void BuiltInService::Browse(const std::string& url) const {
    const fakeservice::BrowserStandIn browser(service_);
    const fakeservice::BrowserStandIn::Visit visit = browser.Open(url);
    for (const auto& hop : visit.hops)
        PrintLine("browser: " + std::to_string(hop.status) + " " + WithoutQuery(hop.url));
}
