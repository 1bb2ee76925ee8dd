#pragma once
#include <string>

inline constexpr const char* kAuthorizeScope =
    "user-read-playback-state user-modify-playback-state user-read-currently-playing";

// The authorise page the browser opens. The client id goes in as typed; the
// redirect URI and the scope are percent-encoded; `state` ties the redirect
// that comes back to this request (RFC 6749 section 10.12).
std::string BuildAuthorizeUrl(const std::string& clientId, const std::string& redirectUri, const std::string& state);
