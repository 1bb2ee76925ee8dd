/*
 * Builds the browser's authorise address by joining the accounts host, the authorise path and the
 * fixed code-grant query with its four values.
 */
#include "AuthorizeUrl.h"

#include <fmt/format.h>

#include "ServiceHosts.h"
#include "UrlEncode.h"

std::string BuildAuthorizeUrl(const std::string& clientId, const std::string& redirectUri, const std::string& state) {
    // The host and the path are joined with no separator, so the query's "?" follows the path
    // directly.
    return fmt::format("{}{}?response_type=code&client_id={}&redirect_uri={}&scope={}&state={}", kAccountsBaseUrl,
                       kAuthorizePath, clientId, UrlEncode(redirectUri), UrlEncode(kAuthorizeScope), state);
}
