#pragma once
// The token endpoint of the accounts service, shared by the refresh and the
// code exchange.
#include <cstdint>
#include <exception>
#include <string>

#include "bakkesmod/wrappers/HttpWrapper.h"

// POST-style request (it carries a body) to the token endpoint with the form
// content type and no Authorization header: the credentials are in the form.
CurlRequest MakeTokenRequest(std::string formBody);

// Form bodies; every value is percent-encoded, so a value holding "&" or "="
// cannot change the request.
std::string RefreshGrantForm(const std::string& refreshToken, const std::string& clientId,
                             const std::string& clientSecret);
std::string CodeGrantForm(const std::string& code, const std::string& redirectUri, const std::string& clientId,
                          const std::string& clientSecret);

// Token expiry for a reply's "expires_in": system time now, in 100-ns ticks
// since 1970, plus that many seconds. No margin is taken off.
std::int64_t TokenExpiryAfter(std::int32_t expiresInSeconds);

// A refresh that got no verdict from the service: no answer at all, rate
// limited, or a server error. Worth asking again later.
bool IsTransientRefreshFailure(int status);
// The service refused the refresh token or the credentials.
bool IsRefreshRefusal(int status);

// The text of a failure while reading a token reply. A parse error's text
// quotes the bytes last read, which can be part of a token: that tail is cut.
std::string TokenReplyErrorText(const std::exception& error);
