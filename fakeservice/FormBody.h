#pragma once
// application/x-www-form-urlencoded bodies and query strings, read the way a
// strict server reads them.
#include <map>
#include <optional>
#include <string>

namespace fakeservice {

// Decodes %XX and '+' (a space); nullopt for a broken escape.
std::optional<std::string> PercentDecode(const std::string& text);
// True when `text` holds only unreserved bytes (RFC 3986: letters, digits,
// "-._~") and %XX escapes.
bool IsStrictlyEncoded(const std::string& text);
// Percent-encodes everything but the unreserved bytes.
std::string PercentEncode(const std::string& text);

struct ParsedForm {
    std::multimap<std::string, std::string> fields;  // decoded
    bool strictlyEncoded = true;                     // every name and value
    bool wellFormed = true;                          // no broken escape, every pair has "="
};
ParsedForm ParseForm(const std::string& body);

}  // namespace fakeservice
