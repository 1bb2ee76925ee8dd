#pragma once
// The fake music service melvory-host can start: the service's host names
// are routed to it, its CA is trusted, it plays the demo playlist, and a
// browser stand-in follows the addresses the plugin opens.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "CurlHttp.h"
#include "DemoPlaylist.h"
#include "FakeSpotifyService.h"
#include "ServiceLog.h"

class BuiltInService {
public:
    // Certificates go into `folder`; every now-playing reply waits `replyDelay`.
    BuiltInService(const std::filesystem::path& folder, hostkit::CurlHttp& http, std::chrono::milliseconds replyDelay);
    ~BuiltInService();
    BuiltInService(const BuiltInService&) = delete;
    BuiltInService& operator=(const BuiltInService&) = delete;

    const fakeservice::FakeSpotifyService::Options& Config() const { return service_.Config(); }
    int Port() const { return service_.Port(); }

    // Loads `url` and follows its redirects; prints one line per hop (without
    // queries, which carry the authorisation code).
    void Browse(const std::string& url) const;

private:
    void Drive();

    fakeservice::FakeSpotifyService service_;
    std::vector<PlaylistSlot> playlist_;
    std::chrono::milliseconds replyDelay_;
    // Driver thread only (and the constructor, before it starts).
    bool started_ = false;
    ServiceLog log_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<bool> stopping_{false};
    std::thread driver_;
};
