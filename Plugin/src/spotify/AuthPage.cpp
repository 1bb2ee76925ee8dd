/*
 * Turns OAuth failures into one sentence the user can act on, and builds the failure page around
 * it. ExchangeRefusalReason checks for an unreached service first, then the token endpoint's error
 * code, then the HTTP status. RedirectRefusalReason maps the redirect's "error" parameter the same
 * way. An outside code is quoted only after IsPlainErrorCode accepts it, so the text/html page
 * gets nothing from outside but lower-case letters and underscores.
 */
#include "AuthPage.h"

#include <exception>

#include "BoundedJson.h"

namespace {

// An OAuth error code is a short word of lower-case letters and underscores
// (RFC 6749 sections 4.1.2.1 and 5.2); anything else is not shown.
bool IsPlainErrorCode(const std::string& code) {
    // "invalid_grant" (13 bytes) passes; "Invalid" fails on its capital, and an empty code fails
    // at once.
    if (code.empty() || code.size() > 40) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    return true;
}

// The "error" of an OAuth error document when it is a plain code; else empty.
std::string OAuthErrorCode(const std::string& body) {
    // A body that fails to parse, or whose "error" is missing or not a string, yields an empty
    // code, so the caller falls back to the status.
    try {
        const nlohmann::json document = ParseBoundedJson(body);
        if (!document.is_object() || !document.contains("error") || !document["error"].is_string()) return {};
        std::string code = document["error"].get<std::string>();
        return IsPlainErrorCode(code) ? code : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

std::string AuthFailedPage(const std::string& reason) { return std::string(kAuthFailedPage) + " " + reason; }

std::string ExchangeRefusalReason(int status, const std::string& body) {
    if (status == 0) return "The service could not be reached; check the connection and press Authenticate again.";
    const std::string code = OAuthErrorCode(body);
    if (code == "invalid_client")
        return "The service refused the client id or secret (invalid_client); check both in the plugin's settings.";
    if (code == "invalid_grant")
        return "The service refused the authorization code (invalid_grant); press Authenticate to try again.";
    // A code wins over the status: a 400 carrying "invalid_scope" names invalid_scope, while a 503
    // with no code reads as busy.
    if (!code.empty()) return "The service refused the login (" + code + "); press Authenticate to try again.";
    if (status == 429 || status >= 500)
        return "The service is busy (status " + std::to_string(status) + "); try again in a minute.";
    return "The service refused the login (status " + std::to_string(status) + "); press Authenticate to try again.";
}

std::string RedirectRefusalReason(const std::string& error) {
    if (error == "access_denied")
        return "Access was not granted on the service's page (access_denied); press Authenticate and choose "
               "Agree to sign in.";
    if (IsPlainErrorCode(error))
        return "The service did not grant access (" + error + "); press Authenticate to try again.";
    // An empty or non-plain error, including a missing parameter, gets the generic no-code
    // sentence.
    return kNoCodeReason;
}
