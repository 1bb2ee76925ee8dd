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
    OnRefreshed done;
    if (onDone) done = [onDone](const PollSession&) { onDone(); };
    RefreshFor(CurrentLogin(), nullptr, std::move(done));
}

void SpotifyAPI::RefreshFor(std::uint64_t login, const std::string* access, OnRefreshed onRefreshed) {
    // Read before locking: dataMutex is the innermost lock, and a clock may take its own.
    const std::int64_t now = SteadyNowNs();
    RefreshedTokens sent;
    std::string id;
    std::string secret;
    std::shared_lock gate(loginGate_);
    {
        std::scoped_lock lock(dataMutex);
        if (!LoginContinues(login, access)) return;
        if (refreshToken.empty() || refreshInProgress) return;
        if (lastRefreshAttempt > 0 && now - lastRefreshAttempt < kRefreshSpacingNs) return;
        lastRefreshAttempt = now;
        refreshInProgress = true;
        sent = {accessToken, refreshToken, login};
        id = clientId;
        secret = clientSecret;
    }
    std::weak_ptr<SpotifyAPI> weak = weak_from_this();
    try {
        std::string form = RefreshGrantForm(sent.refresh, id, secret);
        HttpWrapper::SendCurlRequest(MakeTokenRequest(std::move(form)),
                                     [weak, onRefreshed = std::move(onRefreshed), sent](int status, std::string body) {
                                         try {
                                             if (auto self = weak.lock())
                                                 self->OnRefreshAccessTokenResponse(status, body, onRefreshed, sent);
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

void SpotifyAPI::OnRefreshAccessTokenResponse(int status, const std::string& body, const OnRefreshed& onRefreshed,
                                              RefreshedTokens sent) {
    // A login or "Disconnect Spotify" since the send replaced the tokens: this
    // answer is about tokens the record no longer holds.
    auto holds = [this](const RefreshedTokens& tokens) {
        return accessToken == tokens.access && refreshToken == tokens.refresh;
    };
    auto applies = [&] { return holds(sent); };
    // Cleared once per reply: after success onRefreshed may already have admitted
    // the next refresh, whose flag the catch below must not clear.
    bool inFlightCleared = false;
    auto clearInFlight = [&] {
        if (!inFlightCleared) refreshInProgress = false;
        inFlightCleared = true;
    };
    auto dropped = [&] {
        clearInFlight();
        LogInfo("SpotifyAPI::RefreshAccessToken: The tokens changed while the refresh was under way; its answer is "
                "dropped.");
    };
    auto fail = [&] {
        bool applied;
        {
            std::scoped_lock lock(dataMutex);
            applied = applies();
            if (applied) authenticated = false;
        }
        clearInFlight();
        return applied;
    };
    try {
        if (status != 200) {
            bool applied;
            {
                std::scoped_lock lock(dataMutex);
                applied = applies();
                if (applied && IsTransientRefreshFailure(status)) refreshFailedTransiently = true;
                if (applied && IsRefreshRefusal(status)) refreshFailedTransiently = false;
            }
            if (!applied) return dropped();
            LogError("SpotifyAPI::RefreshAccessToken: Request failed with status {}: {}", status,
                     HideTokenValues(body));
            fail();
            return;
        }
        nlohmann::json document = ParseBoundedJson(body);
        if (!document.is_object() || !document.contains("access_token")) {
            if (!fail()) return dropped();
            LogError("SpotifyAPI::RefreshAccessToken: No access_token in response: {}", HideTokenValues(body));
            return;
        }
        // Each token is saved as soon as it is stored; `sent` follows what
        // this answer has stored, before the save, which may throw.
        auto store = [&](std::string SpotifyAPI::*field, std::string RefreshedTokens::*mine, const std::string& value) {
            const RefreshedTokens before = sent;
            sent.*mine = value;
            return StoreToken(field, value, [&] { return holds(before); });
        };
        if (!store(&SpotifyAPI::accessToken, &RefreshedTokens::access, document["access_token"].get<std::string>()))
            return dropped();
        if (document.contains("refresh_token") &&
            !store(&SpotifyAPI::refreshToken, &RefreshedTokens::refresh, document["refresh_token"].get<std::string>()))
            return dropped();
        const std::int32_t expiresIn = ReadInt32(document["expires_in"]);
        const std::int64_t expiry = TokenExpiryAfter(expiresIn);
        bool applied;
        {
            std::scoped_lock lock(dataMutex);
            applied = applies();
            if (applied) {
                tokenExpiry = expiry;
                authenticated = true;
                refreshFailedTransiently = false;
            }
        }
        if (!applied) return dropped();
        LogInfo("Successfully refreshed access token.");
        clearInFlight();
        if (onRefreshed) onRefreshed({sent.access, sent.login});
    } catch (const std::exception& e) {
        if (!fail()) return dropped();
        LogError("SpotifyAPI::RefreshAccessToken: Failed to parse response: {}", TokenReplyErrorText(e));
    } catch (...) {
        if (!fail()) return dropped();
        LogError("SpotifyAPI::RefreshAccessToken: Failed to parse response: {}", "unknown exception");
    }
}
