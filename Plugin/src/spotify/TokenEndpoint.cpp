/*
 * Builds the token endpoint's request and its two grant forms, and reads its replies: the expiry
 * time, two classes of status, and error text with a parse error's tail removed.
 */
#include "TokenEndpoint.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Clock.h"
#include "ServiceHosts.h"
#include "UrlEncode.h"

CurlRequest MakeTokenRequest(std::string formBody) {
    CurlRequest request;
    request.url = std::string(kAccountsBaseUrl) + kTokenPath;
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.body = std::move(formBody);
    return request;
}

std::string RefreshGrantForm(const std::string& refreshToken, const std::string& clientId,
                             const std::string& clientSecret) {
    return fmt::format("grant_type=refresh_token&refresh_token={}&client_id={}&client_secret={}",
                       UrlEncode(refreshToken), UrlEncode(clientId), UrlEncode(clientSecret));
}

std::string CodeGrantForm(const std::string& code, const std::string& redirectUri, const std::string& clientId,
                          const std::string& clientSecret) {
    return fmt::format("grant_type=authorization_code&code={}&redirect_uri={}&client_id={}&client_secret={}",
                       UrlEncode(code), UrlEncode(redirectUri), UrlEncode(clientId), UrlEncode(clientSecret));
}

std::int64_t TokenExpiryAfter(std::int32_t expiresInSeconds) {
    // Widened before multiplying, as an int32 product would overflow past 214 seconds; for
    // example, 3600 seconds adds 36,000,000,000 ticks.
    return SystemNowTicks() + static_cast<std::int64_t>(expiresInSeconds) * 10'000'000;
}

// Status 0 stands for no answer; 503 is transient, while 404 is neither transient nor a refusal.
bool IsTransientRefreshFailure(int status) { return status == 0 || status == 429 || (status >= 500 && status <= 599); }

bool IsRefreshRefusal(int status) { return status == 400 || status == 401 || status == 403; }

std::string TokenReplyErrorText(const std::exception& error) {
    std::string text = error.what();
    if (dynamic_cast<const nlohmann::json::parse_error*>(&error) != nullptr) {
        // Everything from the first "; last read" to the end is erased; a text without that
        // marker, or any other kind of exception, comes back whole.
        if (const std::size_t cut = text.find("; last read"); cut != std::string::npos) text.erase(cut);
    }
    return text;
}
