// Token-endpoint replies through the real completions of both grants, as a
// success and as a refusal. Beyond surviving any bytes, no log line may carry
// a token the parser would have read from the reply.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BoundedJson.h"
#include "FuzzHost.h"
#include "spotify/HideTokenValues.h"
#include "spotify/SpotifyAPI.h"

struct SpotifyAPITestPeer {
    static void Refresh(SpotifyAPI& api, int status, const std::string& body) {
        api.refreshInProgress = true;
        // Sent with the tokens the record holds, so its answer applies.
        api.OnRefreshAccessTokenResponse(status, body, [](const SpotifyAPI::PollSession&) {},
                                         {api.accessToken, api.refreshToken, api.endedLogins_});
    }
    static void Exchange(SpotifyAPI& api, int status, const std::string& body) {
        // Of the login under way, so its answer is stored.
        api.OnExchangeCodeResponse(status, body, api.endedLogins_);
    }
};

namespace {

bool IsTokenKey(const std::string& key) {
    if (key.size() < 6) return false;
    std::string tail = key.substr(key.size() - 6);
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == "_token";
}

// The values of every member whose key ends in "_token", at any depth.
void CollectTokenValues(const nlohmann::json& value, std::vector<nlohmann::json>& found) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (IsTokenKey(key)) found.push_back(member);
            CollectTokenValues(member, found);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) CollectTokenValues(element, found);
    }
}

// The reply as a failure line carries it, or nothing for a line without one.
std::optional<std::string> LoggedBody(const std::string& line) {
    std::size_t best = std::string::npos;
    std::size_t length = 0;
    for (const char* marker : {"No access_token in response: ", "Request failed with status "}) {
        const std::size_t at = line.find(marker);
        if (at < best) best = at, length = std::strlen(marker);
    }
    if (best == std::string::npos) return std::nullopt;
    std::size_t start = best + length;
    if (line.compare(best, 7, "Request") == 0) start = line.find(": ", start) + 2;
    return line.substr(start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TestHost& host = FuzzHost();
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto api = std::make_shared<SpotifyAPI>();
    api->refreshToken = "stored-refresh";
    host.ClearRecords();
    for (int status : {200, 400}) {
        SpotifyAPITestPeer::Refresh(*api, status, body);
        SpotifyAPITestPeer::Exchange(*api, status, body);
        FUZZ_CHECK(!api->refreshInProgress);
    }
    const std::string hidden = HideTokenValues(body);
    for (const std::string& line : host.Logs())
        if (const auto logged = LoggedBody(line)) FUZZ_CHECK(*logged == hidden);
    // A reply the parser reads still reads after hiding, and every token
    // member it then holds says nothing.
    bool parses = true;
    try {
        ParseBoundedJson(body);
    } catch (...) {
        parses = false;
    }
    if (parses) {
        std::vector<nlohmann::json> tokens;
        CollectTokenValues(ParseBoundedJson(hidden), tokens);  // a throw here is a crash
        for (const nlohmann::json& token : tokens)
            FUZZ_CHECK(token == "<hidden>" || token.is_null() || token.is_boolean());
    }
    host.DropPending();
    return 0;
}
