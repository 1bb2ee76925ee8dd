#include "HideTokenValues.h"

#include <cctype>

namespace {

constexpr std::string_view kTokenKeySuffix = "_token";
constexpr std::string_view kHidden = "\"<hidden>\"";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(std::string_view text, std::size_t at) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    return at;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The end of the string literal opening at `at` (one past its closing quote,
// or the end of the text), and its content with the escapes that can spell a
// key's ASCII letters undone ("\u005f" is "_" to the parser as well).
std::size_t ReadString(std::string_view text, std::size_t at, std::string* content) {
    ++at;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') return at + 1;
        if (c != '\\') {
            content->push_back(c);
            ++at;
            continue;
        }
        if (at + 1 >= text.size()) return text.size();
        const char escaped = text[at + 1];
        if (escaped == 'u' && at + 5 < text.size()) {
            int code = 0;
            for (std::size_t k = at + 2; k < at + 6 && code >= 0; ++k)
                code = HexDigit(text[k]) < 0 ? -1 : code * 16 + HexDigit(text[k]);
            content->push_back(code >= 0 && code < 0x80 ? static_cast<char>(code) : '?');
            at += 6;
        } else {
            content->push_back(escaped);
            at += 2;
        }
    }
    return text.size();
}

// The end of the value starting at `at`: a string, a bracketed value with
// everything nested in it, or a bare word up to the next delimiter.
std::size_t SkipValue(std::string_view text, std::size_t at) {
    if (at >= text.size()) return at;
    std::string ignored;
    if (text[at] == '"') return ReadString(text, at, &ignored);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = ReadString(text, at, &ignored);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return at + 1;
            ++at;
        }
        return at;
    }
    while (at < text.size() && !IsSpace(text[at]) && text[at] != ',' && text[at] != '}' && text[at] != ']') ++at;
    return at;
}

bool IsTokenKey(std::string_view key) {
    if (key.size() < kTokenKeySuffix.size()) return false;
    const std::string_view tail = key.substr(key.size() - kTokenKeySuffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != kTokenKeySuffix[i]) return false;
    return true;
}

// The literals that cannot hold a secret stay readable.
bool IsPlainLiteral(std::string_view word) { return word == "null" || word == "true" || word == "false"; }

}  // namespace

std::string HideTokenValues(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    std::size_t at = 0;
    while (at < body.size()) {
        if (body[at] != '"') {
            out.push_back(body[at++]);
            continue;
        }
        std::string key;
        const std::size_t keyEnd = ReadString(body, at, &key);
        out.append(body.substr(at, keyEnd - at));
        at = keyEnd;
        if (!IsTokenKey(key)) continue;
        const std::size_t colon = SkipSpace(body, at);
        if (colon >= body.size() || body[colon] != ':') continue;
        const std::size_t value = SkipSpace(body, colon + 1);
        out.append(body.substr(at, value - at));
        at = SkipValue(body, value);
        const std::string_view word = body.substr(value, at - value);
        if (IsPlainLiteral(word))
            out.append(word);
        else if (!word.empty())
            out.append(kHidden);
    }
    return out;
}
