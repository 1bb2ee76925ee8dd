/*
 * Tests for three helpers: percent-encoding of byte strings, building the authorize address, and
 * generating the state value. The encoding tests pair fixed examples with a sweep over all 256
 * byte values. The authorize test compares whole addresses for a fixed redirect address. The state
 * test draws 50 values and checks their length, alphabet and distinctness.
 */
#include <cstdio>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "spotify/AuthState.h"
#include "spotify/AuthorizeUrl.h"
#include "spotify/UrlEncode.h"

namespace {

TEST(UrlEncodeTest, EncodesEveryByteButTheUnreservedOnes) {
    // RFC 3986 section 2.3: only ALPHA, DIGIT and "-._~" stay as they are.
    struct {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"empty", "", ""},
        {"unreserved", "AZaz09-._~", "AZaz09-._~"},
        {"redirect uri", "http://127.0.0.1:5173/callback", "http%3A%2F%2F127.0.0.1%3A5173%2Fcallback"},
        {"scope spaces", "user-read-playback-state user-read-currently-playing",
         "user-read-playback-state%20user-read-currently-playing"},
        {"plus", "a+b", "a%2Bb"},
        {"form delimiters", "a&b=c%d", "a%26b%3Dc%25d"},
        {"utf-8 bytes", "\xC3\xA9", "%C3%A9"},
        {"high and low bytes", std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
    };
    // SCOPED_TRACE adds the case name to any failure, so a failing table row can be identified.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UrlEncode(c.input), c.expected);
    }
}

TEST(UrlEncodeTest, EveryByteIsKeptOnlyWhenUnreserved) {
    // RFC 3986 section 2.3 and 2.1: the unreserved set stays, every other byte
    // becomes "%" and two upper-case hex digits, sub-delimiters "!*'()" too.
    const std::string unreserved = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    // Checks every byte on its own, including NUL and bytes above 0x7F, so no value slips through
    // the fixed examples.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string input(1, static_cast<char>(byte));
        char escaped[4];
        // The four-byte buffer holds "%", two upper-case hex digits and the terminator; byte 255
        // gives "%FF".
        std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
        // A one-byte input is expected unchanged only if it appears in the unreserved list.
        // Otherwise the escaped form is expected, which is what happens for byte 0.
        const std::string expected = unreserved.find(input) != std::string::npos ? input : escaped;
        EXPECT_EQ(UrlEncode(input), expected) << "byte " << byte;
    }
}

TEST(AuthorizeUrlTest, CarriesTheClientIdAsTypedAndEncodesTheRest) {
    struct {
        const char* name;
        const char* clientId;
        const char* state;
        const char* expected;
    } cases[] = {
        {"plain id", "abc123", "00ff",
         "https://accounts.spotify.com/authorize?response_type=code&client_id=abc123"
         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5173%2Fcallback"
         "&scope=user-read-playback-state%20user-modify-playback-state%20user-read-currently-playing"
         "&state=00ff"},
        {"id with & and space goes in unencoded", "a&b c", "1",
         "https://accounts.spotify.com/authorize?response_type=code&client_id=a&b c"
         "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5173%2Fcallback"
         "&scope=user-read-playback-state%20user-modify-playback-state%20user-read-currently-playing"
         "&state=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the second case the client id "a&b c" must appear raw in the address, while the
        // redirect address is percent-encoded.
        EXPECT_EQ(BuildAuthorizeUrl(c.clientId, "http://127.0.0.1:5173/callback", c.state), c.expected);
    }
}

TEST(AuthStateTest, IsFreshHexOfAtLeast128Bits) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string state = NewAuthState();
        // Thirty-two hex digits carry 128 bits. ASSERT stops this test on a wrong length before
        // the alphabet check runs.
        ASSERT_EQ(state.size(), 32u);
        EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
        seen.insert(state);
    }
    // The set drops repeats, so a size of 50 means no value was returned twice.
    EXPECT_EQ(seen.size(), 50u);
}

}  // namespace
