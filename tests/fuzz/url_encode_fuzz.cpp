// Percent-encoding: only unreserved bytes and %XX come out, and decoding gives
// the input back (RFC 3986 section 2).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzHost.h"
#include "spotify/UrlEncode.h"

namespace {
// The unreserved set of RFC 3986; every other input byte may appear in the output only as a %XX
// escape.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
// Returns 0 to 15 for 0-9 and A-F and -1 for anything else, so a lower-case or non-hex digit fails
// the check after it.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // lower-case digits are not what the encoder writes
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string encoded = UrlEncode(input);
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(encoded[i]);
        if (c != '%') {
            FUZZ_CHECK(IsUnreserved(c));
            decoded.push_back(static_cast<char>(c));
            continue;
        }
        // A '%' must be followed by two more characters: for "%4" at the end, i + 2 equals the
        // size, and the check fails before anything past the end is read.
        FUZZ_CHECK(i + 2 < encoded.size());
        const int high = Hex(encoded[i + 1]);
        const int low = Hex(encoded[i + 2]);
        FUZZ_CHECK(high >= 0 && low >= 0);
        const unsigned char byte = static_cast<unsigned char>(high * 16 + low);
        // An escaped unreserved byte, such as %41 for 'A', is rejected, so each byte has only one
        // accepted form.
        FUZZ_CHECK(!IsUnreserved(byte));
        decoded.push_back(static_cast<char>(byte));
        // Skips the two hex digits; the loop's ++i then steps past the escape.
        i += 2;
    }
    FUZZ_CHECK(decoded == input);
    return 0;
}
