// Authorisation-code grant: trades the code from the loopback redirect for the
// first tokens.
#include <exception>
#include <memory>

#include <nlohmann/json.hpp>

#include "AuthPage.h"
#include "BoundedJson.h"
#include "HideTokenValues.h"
#include "Logging.h"
#include "ReplyNumber.h"
#include "SpotifyAPI.h"
#include "TokenEndpoint.h"

void SpotifyAPI::ExchangeCode(const std::string& code, std::function<void(const ExchangeOutcome&)> onResult) {
    std::string redirect;
    std::string id;
    std::string secret;
    {
        std::scoped_lock lock(dataMutex);
        redirect = redirectUri;
        id = clientId;
        secret = clientSecret;
        ++exchangesInFlight;
    }
    std::weak_ptr<SpotifyAPI> weak = weak_from_this();
    auto finish = [weak](const std::function<void(const ExchangeOutcome&)>& report, const ExchangeOutcome& outcome) {
        if (auto self = weak.lock()) {
            std::scoped_lock lock(self->dataMutex);
            --self->exchangesInFlight;
        }
        if (report) report(outcome);
    };
    try {
        HttpWrapper::SendCurlRequest(MakeTokenRequest(CodeGrantForm(code, redirect, id, secret)),
                                     [weak, finish, onResult](int status, std::string body) {
                                         try {
                                             auto self = weak.lock();
                                             if (!self) return;
                                             finish(onResult, self->OnExchangeCodeResponse(status, body));
                                         } catch (...) {
                                             // Nothing may escape into the host's HTTP thread.
                                         }
                                     });
    } catch (const std::exception& e) {
        // No reply will come: the exchange is over, or polls would wait for it for ever.
        LogError("SpotifyAPI::ExchangeCode: The request could not be sent: {}", e.what());
        finish(onResult, {false, ExchangeRefusalReason(0, {})});
    } catch (...) {
        LogError("SpotifyAPI::ExchangeCode: The request could not be sent: {}", "unknown exception");
        finish(onResult, {false, ExchangeRefusalReason(0, {})});
    }
}

ExchangeOutcome SpotifyAPI::OnExchangeCodeResponse(int status, const std::string& body) {
    try {
        if (status != 200) {
            LogError("SpotifyAPI::ExchangeCode: Request failed with status {}: {}", status, HideTokenValues(body));
            return {false, ExchangeRefusalReason(status, body)};
        }
        nlohmann::json document = ParseBoundedJson(body);
        if (!document.is_object() || !document.contains("access_token")) {
            LogError("SpotifyAPI::ExchangeCode: No access_token in response: {}", HideTokenValues(body));
            return {false, kUnreadableReplyReason};
        }
        StoreToken(&SpotifyAPI::accessToken, document["access_token"].get<std::string>());
        StoreToken(&SpotifyAPI::refreshToken, document["refresh_token"].get<std::string>());
        std::string type = document.contains("token_type") ? document["token_type"].get<std::string>() : "Bearer";
        {
            std::scoped_lock lock(dataMutex);
            tokenType = std::move(type);
        }
        const std::int64_t expiry = TokenExpiryAfter(ReadInt32(document["expires_in"]));
        std::scoped_lock lock(dataMutex);
        tokenExpiry = expiry;
        return {true, {}};
    } catch (const std::exception& e) {
        // The body holds tokens: only the exception's text is logged.
        LogError("SpotifyAPI::ExchangeCode: Failed to parse response: {}", TokenReplyErrorText(e));
    } catch (...) {
        LogError("SpotifyAPI::ExchangeCode: Failed to parse response: {}", "unknown exception");
    }
    return {false, kUnreadableReplyReason};
}
