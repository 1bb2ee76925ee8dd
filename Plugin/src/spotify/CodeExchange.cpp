// Authorisation-code grant: trades the code from the loopback redirect for the
// first tokens.
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "AuthPage.h"
#include "BoundedJson.h"
#include "Clock.h"
#include "HideTokenValues.h"
#include "Logging.h"
#include "ReplyNumber.h"
#include "SpotifyAPI.h"
#include "TokenEndpoint.h"

void SpotifyAPI::ExchangeCode(const std::string& code, std::function<void(const ExchangeOutcome&)> onResult) {
    ExchangeCode(code, std::move(onResult), CurrentLogin());
}

void SpotifyAPI::ExchangeCode(const std::string& code, std::function<void(const ExchangeOutcome&)> onResult,
                              std::uint64_t login) {
    // Read before locking: dataMutex is the innermost lock, and a clock may take its own.
    const std::int64_t now = SteadyNowNs();
    std::string redirect;
    std::string id;
    std::string secret;
    std::uint64_t exchange = 0;
    bool admitted;
    std::shared_lock gate(loginGate_);
    {
        std::scoped_lock lock(dataMutex);
        admitted = endedLogins_ == login;
        if (admitted) {
            redirect = redirectUri;
            id = clientId;
            secret = clientSecret;
            exchange = ++lastExchangeId_;
            exchangesInFlight.push_back({exchange, now + kExchangeWaitBoundNs});
        }
    }
    if (!admitted) {
        gate.unlock();
        if (onResult) onResult({false, kLoginStoppedReason});
        return;
    }
    std::weak_ptr<SpotifyAPI> weak = weak_from_this();
    // A host may call a completion twice: only the first answer counts.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto finish = [weak, exchange](const std::function<void(const ExchangeOutcome&)>& report,
                                   const ExchangeOutcome& outcome) {
        if (auto self = weak.lock()) self->EndExchange(exchange);
        if (report) report(outcome);
    };
    try {
        HttpWrapper::SendCurlRequest(
            MakeTokenRequest(CodeGrantForm(code, redirect, id, secret)),
            [weak, finish, onResult, answered, login](int status, std::string body) {
                try {
                    if (answered->exchange(true)) return;
                    auto self = weak.lock();
                    if (!self) return;
                    finish(onResult, self->OnExchangeCodeResponse(status, body, login));
                } catch (...) {
                    // Nothing may escape into the host's HTTP thread.
                }
            });
    } catch (const std::exception& e) {
        gate.unlock();
        // No reply will come: the exchange is over, or polls would wait for it for ever.
        LogError("SpotifyAPI::ExchangeCode: The request could not be sent: {}", e.what());
        if (!answered->exchange(true)) finish(onResult, {false, ExchangeRefusalReason(0, {})});
    } catch (...) {
        gate.unlock();
        LogError("SpotifyAPI::ExchangeCode: The request could not be sent: {}", "unknown exception");
        if (!answered->exchange(true)) finish(onResult, {false, ExchangeRefusalReason(0, {})});
    }
}

void SpotifyAPI::EndExchange(std::uint64_t id) {
    std::scoped_lock lock(dataMutex);
    std::erase_if(exchangesInFlight, [id](const PendingExchange& e) { return e.id == id; });
}

bool SpotifyAPI::ExchangeStillWaited(std::int64_t nowNs) {
    std::scoped_lock lock(dataMutex);
    // One the host never answered is given up here, so it no longer counts.
    std::erase_if(exchangesInFlight, [nowNs](const PendingExchange& e) { return nowNs >= e.waitUntilNs; });
    return !exchangesInFlight.empty();
}

ExchangeOutcome SpotifyAPI::OnExchangeCodeResponse(int status, const std::string& body, std::uint64_t login) {
    // "Disconnect Spotify" or the unload ended the login that sent this
    // exchange: whatever the answer, it must not sign the user in again.
    auto applies = [this, login] { return endedLogins_ == login; };
    auto stillApplies = [this, &applies] {
        std::scoped_lock lock(dataMutex);
        return applies();
    };
    auto dropped = [] {
        LogInfo("SpotifyAPI::ExchangeCode: The login ended before the service answered; its answer is dropped.");
        return ExchangeOutcome{false, kLoginStoppedReason};
    };
    try {
        if (!stillApplies()) return dropped();
        if (status != 200) {
            LogError("SpotifyAPI::ExchangeCode: Request failed with status {}: {}", status, HideTokenValues(body));
            return {false, ExchangeRefusalReason(status, body)};
        }
        nlohmann::json document = ParseBoundedJson(body);
        if (!document.is_object() || !document.contains("access_token")) {
            LogError("SpotifyAPI::ExchangeCode: No access_token in response: {}", HideTokenValues(body));
            return {false, kUnreadableReplyReason};
        }
        const std::string access = document["access_token"].get<std::string>();
        // An unreadable refresh token still leaves the access token stored.
        std::optional<std::string> refresh;
        std::exception_ptr unreadable;
        try {
            refresh = document["refresh_token"].get<std::string>();
        } catch (...) {
            unreadable = std::current_exception();
        }
        if (!StoreTokens(access, refresh, applies)) return dropped();
        if (unreadable) std::rethrow_exception(unreadable);
        std::string type = document.contains("token_type") ? document["token_type"].get<std::string>() : "Bearer";
        const std::int64_t expiry = TokenExpiryAfter(ReadInt32(document["expires_in"]));
        bool stored = false;
        {
            std::scoped_lock lock(dataMutex);
            if (applies()) {
                tokenType = std::move(type);
                tokenExpiry = expiry;
                stored = true;
            }
        }
        if (!stored) return dropped();
        return {true, {}};
    } catch (const std::exception& e) {
        // The body holds tokens: only the exception's text is logged.
        LogError("SpotifyAPI::ExchangeCode: Failed to parse response: {}", TokenReplyErrorText(e));
    } catch (...) {
        LogError("SpotifyAPI::ExchangeCode: Failed to parse response: {}", "unknown exception");
    }
    return {false, kUnreadableReplyReason};
}
