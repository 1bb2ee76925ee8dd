#pragma once
// Plays the user's browser in the authorisation flow: loads an address and
// follows its redirects (the authorise page on the fake, then the plugin's
// loopback "/callback"), as a browser would, and reports every hop.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace fakeservice {

class FakeSpotifyService;

class BrowserStandIn {
public:
    struct Hop {
        std::string url;
        int status = 0;        // 0: no answer
        std::string location;  // where a redirect pointed
    };
    struct Visit {
        std::vector<Hop> hops;
        int status = 0;  // of the last hop
        std::string body;
        std::string contentType;
        std::string url;  // of the last hop
    };

    // Sends the service's host names to `service` and trusts its CA.
    explicit BrowserStandIn(const FakeSpotifyService& service);
    // Routes in curl's connect-to form ("host::address:port"), CA file optional.
    BrowserStandIn(std::vector<std::string> connectTo, std::filesystem::path caFile);

    // A hop whose connection is refused is tried again until `patience` has
    // passed (a user reloading the page while the loopback server starts).
    void SetPatience(std::chrono::milliseconds patience) { patience_ = patience; }

    // Loads `url` and follows up to 10 redirects (http and https only).
    Visit Open(const std::string& url) const;
    // The same on a thread of its own, as an address handed to a browser.
    std::future<Visit> OpenLater(const std::string& url) const;

private:
    std::vector<std::string> connectTo_;
    std::filesystem::path caFile_;
    std::chrono::milliseconds patience_{5000};
};

}  // namespace fakeservice
