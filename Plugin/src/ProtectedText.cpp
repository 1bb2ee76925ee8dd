/*
 * Turns a value into the marker followed by base64 of the bytes that Protect seals, and back
 * again. An empty value becomes the bare marker without a call to Protect, and the bare marker
 * opens to empty without Unprotect, so an empty value needs no key either way. The base64 uses the
 * standard alphabet with '=' padding and is decoded strictly.
 */
#include "ProtectedText.h"

#include <cstdint>

#include "platform/Protect.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    // (n + 2) / 3 * 4 is the padded length: 5 bytes give 7 / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make a 24-bit number, cut into four 6-bit indices into kAlphabet.
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    // One leftover byte gives two characters and "==", two give three characters and one "=".
    if (std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// The inverse of kAlphabet; -1 for '=' and any other character, which fails the decode.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Strict: padded groups of four, nothing else, unused bits zero.
bool DecodeBase64(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int padding = 0;
        // '=' is honoured only in the last group; anywhere else it reaches Sextet and fails.
        if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t n = 0;
        for (int k = 0; k < 4; ++k) {
            int v = k >= 4 - padding ? 0 : Sextet(text[i + k]);
            if (v < 0) return false;
            n = n << 6 | static_cast<std::uint32_t>(v);
        }
        // A group with one '=' carries 18 bits for two bytes, so its low 8 must be zero; with two,
        // the low 16. So "QR==" is refused: 'R' leaves a set bit below the one byte. Each byte
        // string thus has one accepted text.
        if ((padding == 1 && (n & 0xFF) != 0) || (padding == 2 && (n & 0xFFFF) != 0)) return false;
        out += static_cast<char>(n >> 16 & 0xFF);
        if (padding < 2) out += static_cast<char>(n >> 8 & 0xFF);
        if (padding < 1) out += static_cast<char>(n & 0xFF);
    }
    // `bytes` is written only on success.
    bytes = std::move(out);
    return true;
}

}  // namespace

bool IsProtectedText(std::string_view text) { return text.starts_with(kProtectedMarker); }

bool ProtectText(std::string_view clear, std::string& text, std::string& error) {
    if (clear.empty()) {
        text = kProtectedMarker;
        return true;
    }
    std::string sealed;
    if (!Protect(clear, sealed, error)) return false;
    // Protect's output is binary, hence the base64 after the marker.
    text = std::string(kProtectedMarker) + EncodeBase64(sealed);
    return true;
}

bool UnprotectText(std::string_view text, std::string& clear, std::string& error) {
    if (!IsProtectedText(text)) {
        error = "not a protected value";
        return false;
    }
    std::string_view body = text.substr(kProtectedMarker.size());
    if (body.empty()) {
        clear.clear();
        return true;
    }
    std::string sealed;
    if (!DecodeBase64(body, sealed)) {
        error = "the protected value is damaged";
        return false;
    }
    // Unprotect's failure reason passes through in `error`.
    return Unprotect(sealed, clear, error);
}
