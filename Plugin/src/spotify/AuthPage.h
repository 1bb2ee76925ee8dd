#pragma once
// What the browser shows at the end of the login, and why a code exchange
// failed in words the user can act on. The page is text/html: nothing from
// outside the program goes into it but an OAuth error code of plain letters.
#include <string>

inline constexpr const char* kAuthCompletePage = "Spotify Authorization Complete! You can close this page.";
inline constexpr const char* kAuthFailedPage = "Authorization failed.";

// The result of one code exchange: the tokens are stored, or why not.
struct ExchangeOutcome {
    bool stored = false;
    std::string reason;  // one sentence, empty when stored
};

// The failure page with its one sentence.
std::string AuthFailedPage(const std::string& reason);

// Why the token endpoint refused the exchange, from its status and reply body
// (an OAuth error document holds "error"). Never quotes the body.
std::string ExchangeRefusalReason(int status, const std::string& body);

// Why a redirect came back without a code, from its OAuth "error" (RFC 6749
// section 4.1.2.1); quoted only when it is a plain error code.
std::string RedirectRefusalReason(const std::string& error);

inline constexpr const char* kUnreadableReplyReason =
    "The service's reply could not be read; press Authenticate to try again.";
inline constexpr const char* kNoAnswerReason =
    "The service did not answer within 10 seconds; press Authenticate to try again.";
inline constexpr const char* kNoCodeReason =
    "The service sent no authorization code; press Authenticate to try again.";
inline constexpr const char* kLoginStoppedReason =
    "The plugin stopped waiting for the login; press Authenticate to try again.";
