/*
 * Percent-decodes, percent-encodes and splits application/x-www-form-urlencoded bodies for the
 * token route. ParseForm splits on '&' and each pair on its first '=', decodes both parts, and
 * reports malformed input and non-strict encoding as two separate flags, leaving the caller to
 * decide which it rejects. PercentEncode keeps unreserved bytes and writes all others as uppercase
 * %XX.
 */
#include "FormBody.h"


namespace fakeservice {

namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> PercentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // '+' decodes to a space, as form encoding allows.
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%') {
            // '%' needs two following hex digits: "a%4" fails because it ends after one.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// '+' is not unreserved, so a space written as '+' fails this strict check even though
// PercentDecode accepts it.
bool IsStrictlyEncoded(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsUnreserved(c)) continue;
        if (c != '%' || i + 2 >= text.size()) return false;
        if (HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) return false;
        i += 2;
    }
    return true;
}

std::string PercentEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // A space becomes "%20", never '+'; '/' becomes "%2F".
    for (unsigned char c : text) {
        if (IsUnreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

ParsedForm ParseForm(const std::string& body) {
    ParsedForm form;
    // An empty body gives a default ParsedForm with no fields.
    if (body.empty()) return form;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = body.find('&', start);
        const std::string pair = body.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::size_t equals = pair.find('=');
        // A pair without '=' marks the form malformed: "a=1&&b=2" and a trailing '&' both give an
        // empty pair. Parsing goes on to the later pairs.
        if (equals == std::string::npos) {
            form.wellFormed = false;
        } else {
            const std::string name = pair.substr(0, equals);
            const std::string value = pair.substr(equals + 1);
            form.strictlyEncoded = form.strictlyEncoded && IsStrictlyEncoded(name) && IsStrictlyEncoded(value);
            auto decodedName = PercentDecode(name);
            auto decodedValue = PercentDecode(value);
            if (!decodedName || !decodedValue)
                form.wellFormed = false;
            else
                form.fields.emplace(*decodedName, *decodedValue);
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return form;
}

}  // namespace fakeservice
