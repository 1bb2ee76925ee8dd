// Refresh-token grant: admission (one at a time, one every 30 s) and the reply.
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "BoundedJson.h"
#include "Clock.h"
#include "HideTokenValues.h"
#include "Logging.h"
#include "ReplyNumber.h"
#include "SpotifyAPI.h"
#include "TokenEndpoint.h"

namespace {
constexpr std::int64_t kRefreshSpacingNs = 30'000'000'000;
}

void SpotifyAPI::RefreshAccessToken(const std::function<void()>& onDone) {
    // Read before locking: dataMutex is the innermost lock, and a clock may take its own.
    const std::int64_t now = SteadyNowNs();
    std::string token;
    std::string id;
    std::string secret;
    {
        std::scoped_lock lock(dataMutex);
        if (refreshToken.empty() || refreshInProgress) return;
        if (lastRefreshAttempt > 0 && now - lastRefreshAttempt < kRefreshSpacingNs) return;
        lastRefreshAttempt = now;
        refreshInProgress = true;
        token = refreshToken;
        id = clientId;
        secret = clientSecret;
    }
    std::weak_ptr<SpotifyAPI> weak = weak_from_this();
    try {
        HttpWrapper::SendCurlRequest(MakeTokenRequest(RefreshGrantForm(token, id, secret)),
                                     [weak, onDone](int status, std::string body) {
                                         try {
                                             if (auto self = weak.lock())
                                                 self->OnRefreshAccessTokenResponse(status, body, onDone);
                                         } catch (...) {
                                             // Nothing may escape into the host's HTTP thread.
                                         }
                                     });
    } catch (...) {
        // No reply will ever clear the flag of a request that never went out.
        refreshInProgress = false;
        throw;
    }
}

void SpotifyAPI::OnRefreshAccessTokenResponse(int status, const std::string& body,
                                              const std::function<void()>& onDone) {
    // Cleared once per reply: after success onDone may already have admitted
    // the next refresh, whose flag the catch below must not clear.
    bool inFlightCleared = false;
    auto fail = [&] {
        {
            std::scoped_lock lock(dataMutex);
            authenticated = false;
        }
        if (!inFlightCleared) refreshInProgress = false;
        inFlightCleared = true;
    };
    try {
        if (status != 200) {
            LogError("SpotifyAPI::RefreshAccessToken: Request failed with status {}: {}", status,
                     HideTokenValues(body));
            {
                std::scoped_lock lock(dataMutex);
                if (IsTransientRefreshFailure(status)) refreshFailedTransiently = true;
                if (IsRefreshRefusal(status)) refreshFailedTransiently = false;
            }
            fail();
            return;
        }
        nlohmann::json document = ParseBoundedJson(body);
        if (!document.is_object() || !document.contains("access_token")) {
            LogError("SpotifyAPI::RefreshAccessToken: No access_token in response: {}", HideTokenValues(body));
            fail();
            return;
        }
        StoreToken(&SpotifyAPI::accessToken, document["access_token"].get<std::string>());
        if (document.contains("refresh_token"))
            StoreToken(&SpotifyAPI::refreshToken, document["refresh_token"].get<std::string>());
        const std::int32_t expiresIn = ReadInt32(document["expires_in"]);
        const std::int64_t expiry = TokenExpiryAfter(expiresIn);
        {
            std::scoped_lock lock(dataMutex);
            tokenExpiry = expiry;
        }
        LogInfo("Successfully refreshed access token.");
        {
            std::scoped_lock lock(dataMutex);
            authenticated = true;
            refreshFailedTransiently = false;
        }
        refreshInProgress = false;
        inFlightCleared = true;
        if (onDone) onDone();
    } catch (const std::exception& e) {
        LogError("SpotifyAPI::RefreshAccessToken: Failed to parse response: {}", TokenReplyErrorText(e));
        fail();
    } catch (...) {
        LogError("SpotifyAPI::RefreshAccessToken: Failed to parse response: {}", "unknown exception");
        fail();
    }
}
