/*
 * Tests the protected-text helpers: a protect and unprotect round trip returns every value
 * unchanged, protecting the same value twice gives different texts, and an empty value needs no
 * key. It also checks that plain tokens are not taken for protected text and that damaged text is
 * refused without touching the output. The fixture points the key at a path under the test host's
 * root for each test and clears the override afterwards.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ProtectedText.h"
#include "TestHost.h"
#include "platform/Protect.h"

namespace {

namespace fs = std::filesystem;

class ProtectedTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetProtectKeyFile(KeyFile()); }
    void TearDown() override { SetProtectKeyFile({}); }
    fs::path KeyFile() { return host.Root() / "keys" / "protect.key"; }
    TestHost host;
};

// Covers lengths 1 to 4 across a base64 group boundary, a token-like string, and all 256 byte
// values including NUL.
TEST_F(ProtectedTextTest, RoundTripsValuesOfEveryLength) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Lengths around the three-byte groups of base64, and every byte value.
    for (const std::string& clear : {std::string("a"), std::string("ab"), std::string("abc"), std::string("abcd"),
                                     std::string("BQC4x-token_with.dots"), all}) {
        SCOPED_TRACE(clear.size());
        std::string text, back, error;
        ASSERT_TRUE(ProtectText(clear, text, error)) << error;
        EXPECT_TRUE(IsProtectedText(text));
        // (A short value can turn up in base64 by chance.)
        if (clear.size() > 8) {
            EXPECT_EQ(text.find(clear), std::string::npos);
        }
        ASSERT_TRUE(UnprotectText(text, back, error)) << error;
        EXPECT_EQ(back, clear);
    }
}

// Two protects of the same value differ, so equal stored texts do not show equal values.
TEST_F(ProtectedTextTest, SameValueProtectsDifferentlyEachTime) {
    std::string first, second, error;
    ASSERT_TRUE(ProtectText("secret", first, error));
    ASSERT_TRUE(ProtectText("secret", second, error));
    EXPECT_NE(first, second);
}

// An empty value becomes the marker alone. `back` starts as "old" to show the unprotect really
// replaces it with "", and no key file is made along the way.
TEST_F(ProtectedTextTest, EmptyValueIsTheMarkerAloneAndNeedsNoKey) {
    std::string text, back = "old", error;
    ASSERT_TRUE(ProtectText("", text, error));
    EXPECT_EQ(text, kProtectedMarker);
    ASSERT_TRUE(UnprotectText(text, back, error));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(fs::exists(KeyFile()));
}

// Covers strings close to the marker, without its leading character or with a space before it, as
// well as plain token shapes.
TEST_F(ProtectedTextTest, ClearTokensAreNotTakenForProtected) {
    for (const char* clear : {"", "BQDk3x", "AQAy-_", "0123456789abcdef", "protected:", " !protected:"}) {
        SCOPED_TRACE(clear);
        EXPECT_FALSE(IsProtectedText(clear));
    }
}

TEST_F(ProtectedTextTest, RejectsDamagedText) {
    std::string text, back, error;
    ASSERT_TRUE(ProtectText("token", text, error));
    std::string flipped = text;
    // Swaps one base64 character six places from the end, using 'B' when it is already 'A', so the
    // character always changes.
    flipped[flipped.size() - 6] = flipped[flipped.size() - 6] == 'A' ? 'B' : 'A';
    struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"bit flipped", flipped},
        {"cut short", text.substr(0, text.size() - 4)},
        {"not base64", std::string(kProtectedMarker) + "@@@@"},
        {"too short for a box", std::string(kProtectedMarker) + "AAAA"},
        {"padding in the middle", std::string(kProtectedMarker) + "AA==AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `back` is reset to "kept" and `error` is cleared for each case, so every failing
        // unprotect is shown to leave the output alone and to set an error.
        back = "kept";
        error.clear();
        EXPECT_FALSE(UnprotectText(c.text, back, error));
        EXPECT_EQ(back, "kept");
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
