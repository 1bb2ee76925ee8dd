#include "BrowserStandIn.h"

#include <curl/curl.h>

#include <memory>
#include <thread>
#include <utility>

#include "FakeSpotifyService.h"

namespace fakeservice {

namespace {

// The libcurl write callback. It appends each chunk to the std::string given as CURLOPT_WRITEDATA
// and returns the full byte count, which tells curl the chunk was taken; returning fewer bytes
// would abort the transfer.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Holds one attempt's easy handle and its connect-to list so that both are freed when the
// attempt's scope ends, also when the retry loop continues.
struct Easy {
    Easy() : handle(curl_easy_init()) {}
    ~Easy() {
        curl_slist_free_all(routes);
        curl_easy_cleanup(handle);
    }
    CURL* handle;
    curl_slist* routes = nullptr;
};

}  // namespace

BrowserStandIn::BrowserStandIn(const FakeSpotifyService& service) : caFile_(service.CaFile()) {
    for (const std::string& host : FakeSpotifyService::Hosts())
        connectTo_.push_back(host + "::127.0.0.1:" + std::to_string(service.Port()));
}

BrowserStandIn::BrowserStandIn(std::vector<std::string> connectTo, std::filesystem::path caFile)
    : connectTo_(std::move(connectTo)), caFile_(std::move(caFile)) {}

BrowserStandIn::Visit BrowserStandIn::Open(const std::string& start) const {
    Visit visit;
    std::string url = start;
    // Counts from 0 to 10 inclusive: the first load plus at most 10 redirects, which is 11 hops.
    for (int redirects = 0; redirects <= 10; ++redirects) {
        // The retry deadline starts again for every hop.
        const auto giveUp = std::chrono::steady_clock::now() + patience_;
        Hop hop{url, 0, {}};
        std::string body;
        std::string contentType;
        for (;;) {
            Easy easy;
            body.clear();
            curl_easy_setopt(easy.handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy.handle, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(easy.handle, CURLOPT_PROTOCOLS_STR, "http,https");
            curl_easy_setopt(easy.handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
            curl_easy_setopt(easy.handle, CURLOPT_TIMEOUT_MS, 15000L);
            curl_easy_setopt(easy.handle, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) BrowserStandIn");
            curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, Append);
            curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &body);
            for (const std::string& route : connectTo_) easy.routes = curl_slist_append(easy.routes, route.c_str());
            if (easy.routes != nullptr) curl_easy_setopt(easy.handle, CURLOPT_CONNECT_TO, easy.routes);
            if (!caFile_.empty()) curl_easy_setopt(easy.handle, CURLOPT_CAINFO, caFile_.c_str());
            const CURLcode result = curl_easy_perform(easy.handle);
            // Only a refused connection is retried. Any other curl error ends the hop with status
            // 0.
            if (result == CURLE_COULDNT_CONNECT && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            if (result == CURLE_OK) {
                long code = 0;
                curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &code);
                hop.status = static_cast<int>(code);
                char* location = nullptr;
                curl_easy_getinfo(easy.handle, CURLINFO_REDIRECT_URL, &location);
                // The redirect address is kept only for 3xx replies, so a 2xx or 4xx reply ends
                // the visit.
                if (location != nullptr && code >= 300 && code < 400) hop.location = location;
                char* type = nullptr;
                curl_easy_getinfo(easy.handle, CURLINFO_CONTENT_TYPE, &type);
                if (type != nullptr) contentType = type;
            }
            break;
        }
        visit.hops.push_back(hop);
        visit.status = hop.status;
        // A hop that got no answer reports an empty body instead of partial bytes.
        visit.body = hop.status == 0 ? std::string() : body;
        visit.contentType = contentType;
        visit.url = url;
        const bool httpLike = hop.location.rfind("http://", 0) == 0 || hop.location.rfind("https://", 0) == 0;
        // A redirect to a scheme other than http or https is not followed. The visit then ends on
        // that 3xx hop, and the hop's location holds the address.
        if (hop.location.empty() || !httpLike) break;
        url = hop.location;
    }
    return visit;
}

std::future<BrowserStandIn::Visit> BrowserStandIn::OpenLater(const std::string& url) const {
    // The lambda captures a copy, so the thread keeps its own routes, CA path and patience even if
    // this object is destroyed before the future is read.
    BrowserStandIn copy = *this;
    return std::async(std::launch::async, [copy, url] { return copy.Open(url); });
}

}  // namespace fakeservice
