/*
 * Tests the settings readers and ClampSettings. TryGet reads one key of a JSON object into a typed
 * target and returns whether it read; on a refusal the target keeps its old value. ReadDisplayMode
 * and ReadColor are checked through the same kind of case tables. ClampSettings works on the
 * global overlaySettings, so each clamp test resets that global to defaults before every probe and
 * again at the end, leaving defaults for later tests.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "OverlaySettings.h"
#include "SettingsTestKit.h"
#include "SettingsValues.h"

namespace {

using nlohmann::json;

// Means "TryGet refuses": the call returns false and the seeded target stays as it was.
constexpr std::optional<double> kNotRead = std::nullopt;

// What each target makes of one value under "k"; kNotRead when it refuses.
TEST(TryGetTest, EachTargetTakesOnlyItsKinds) {
    // The numeric columns are doubles so one table can hold int, int64 and float expectations.
    // Each is converted back to the target's type before it is compared.
    struct {
        const char* name;
        const char* value;
        std::optional<bool> asBool;
        std::optional<double> asInt, asInt64, asFloat;
        std::optional<std::string> asString;
    } cases[] = {
        {"true", "true", true, 1, kNotRead, 1, std::nullopt},
        {"false", "false", false, 0, kNotRead, 0, std::nullopt},
        {"integer", "-7", std::nullopt, -7, -7, -7, std::nullopt},
        {"fraction truncates toward zero", "-2.9", std::nullopt, -2, -2, -2.9f, std::nullopt},
        {"above 32 bits keeps the low bits", "4294967298", std::nullopt, 2, 4294967298.0, 4294967298.0f,
         std::nullopt},
        {"unsigned above 63 bits", "18446744073709551615", std::nullopt, -1, -1, 18446744073709551615.0f,
         std::nullopt},
        {"string", "\"300\"", std::nullopt, kNotRead, kNotRead, kNotRead, "300"},
        {"null", "null", std::nullopt, kNotRead, kNotRead, kNotRead, std::nullopt},
        {"object", "{}", std::nullopt, kNotRead, kNotRead, kNotRead, std::nullopt},
        {"array", "[1]", std::nullopt, kNotRead, kNotRead, kNotRead, std::nullopt},
    };
    // Worked cases: 4294967298 is 2^32 + 2, so an int keeps the low bits, 2. 18446744073709551615
    // is 2^64 - 1 with every bit set, so both int and int64 read -1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json object = json::parse(std::string("{\"k\": ") + c.value + "}");
        // Sentinel seeds show whether a read wrote anything. b starts true so the "false" case
        // proves a write happened.
        bool b = true;
        int i = 42;
        std::int64_t l = 42;
        float f = 42.0f;
        std::string s = "kept";
        EXPECT_EQ(TryGet(object, "k", b), c.asBool.has_value());
        EXPECT_EQ(b, c.asBool.value_or(true));
        EXPECT_EQ(TryGet(object, "k", i), c.asInt.has_value());
        EXPECT_EQ(i, c.asInt.value_or(42));
        EXPECT_EQ(TryGet(object, "k", l), c.asInt64.has_value());
        // The int64 is compared as a double. 4294967298 is exact in a double, so no case loses
        // precision here.
        EXPECT_EQ(static_cast<double>(l), c.asInt64.value_or(42));
        EXPECT_EQ(TryGet(object, "k", f), c.asFloat.has_value());
        // The double column is cast back to float, so -2.9f stored as a double round-trips to the
        // same float.
        EXPECT_EQ(f, static_cast<float>(c.asFloat.value_or(42)));
        EXPECT_EQ(TryGet(object, "k", s), c.asString.has_value());
        EXPECT_EQ(s, c.asString.value_or("kept"));
    }
}

// The lookup is case-sensitive, since "K" is not "k". An array, string, number or null root
// returns false and leaves the target alone.
TEST(TryGetTest, MissingKeyOrNoObjectLeavesTheTarget) {
    for (const char* text : {R"({"K": 1})", "[1]", "\"k\"", "5", "null"}) {
        SCOPED_TRACE(text);
        int target = 42;
        EXPECT_FALSE(TryGet(json::parse(text), "k", target));
        EXPECT_EQ(target, 42);
    }
}

// 1e300 is far outside int64, and the expectation is saturation to max or min. The float read of
// the same value becomes +infinity.
TEST(TryGetTest, HugeNumbersDoNotLeaveTheFunction) {
    const json object = json::parse(R"({"k": 1e300, "n": -1e300})");
    std::int64_t wide = 0;
    EXPECT_TRUE(TryGet(object, "k", wide));
    EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(TryGet(object, "n", wide));
    EXPECT_EQ(wide, std::numeric_limits<std::int64_t>::min());
    float f = 0;
    EXPECT_TRUE(TryGet(object, "k", f));
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
}

// Numbers and booleans reduce to their low eight bits. -1 gives 255, 256 gives 0, 513 = 512 + 1
// gives 1, and 1.7 truncates to 1. A string is refused.
TEST(ReadDisplayModeTest, KeepsTheLowEightBits) {
    struct {
        const char* value;
        std::optional<int> expected;
    } cases[] = {{"1.7", 1}, {"true", 1}, {"false", 0}, {"-1", 255}, {"256", 0}, {"513", 1}, {"\"1\"", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Seeded with 9, which no case expects, so an untouched mode is visible.
        DisplayMode mode = static_cast<DisplayMode>(9);
        EXPECT_EQ(ReadDisplayMode(json::parse(std::string("{\"DisplayMode\": ") + c.value + "}"), mode),
                  c.expected.has_value());
        EXPECT_EQ(static_cast<int>(mode), c.expected.value_or(9));
    }
}

// R, G and B are read separately. A missing or wrong-kind component keeps the seed 7, booleans
// give 1 and 0, and out-of-range values such as 1.5 and -0.2 are stored unchanged.
TEST(ReadColorTest, ReadsEachComponentOnItsOwn) {
    struct {
        const char* name;
        const char* document;
        float r, g, b;
    } cases[] = {
        {"all three", R"({"C": {"R": 0.5, "G": 1.5, "B": -0.2}})", 0.5f, 1.5f, -0.2f},
        {"one missing, one of the wrong kind", R"({"C": {"R": 0.25, "G": "x"}})", 0.25f, 7, 7},
        {"booleans count", R"({"C": {"R": true, "G": false}})", 1, 0, 7},
        {"not an object", R"({"C": [0.1, 0.2, 0.3]})", 7, 7, 7},
        {"no colour", R"({"D": {"R": 0.1}})", 7, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed 7 lies outside every expected value, so an unread component shows as 7.
        float rgb[3] = {7, 7, 7};
        ReadColor(json::parse(c.document), "C", rgb);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[1], c.g);
        EXPECT_EQ(rgb[2], c.b);
    }
}

// Every float that ClampSettings keeps in a range.
const struct FloatRange {
    const char* name;
    // A pointer to member lets one loop set and read any float field of the global settings.
    float OverlaySettings::*member;
    float low, high;
} kFloatRanges[] = {
    {"globalScale", &OverlaySettings::globalScale, 0.5f, 2.5f},
    {"overlayWidth", &OverlaySettings::overlayWidth, 175.0f, 600.0f},
    {"overlayHeight", &OverlaySettings::overlayHeight, 60.0f, 220.0f},
    {"padding", &OverlaySettings::padding, 0.0f, 24.0f},
    {"backgroundRounding", &OverlaySettings::backgroundRounding, 0.0f, 24.0f},
    {"albumCoverPadding", &OverlaySettings::albumCoverPadding, 0.0f, 24.0f},
    {"albumCoverScale", &OverlaySettings::albumCoverScale, 0.1f, 1.0f},
    {"albumCoverRounding", &OverlaySettings::albumCoverRounding, 0.0f, 24.0f},
    {"titleXOffset", &OverlaySettings::titleXOffset, -120.0f, 120.0f},
    {"titleYOffset", &OverlaySettings::titleYOffset, -20.0f, 120.0f},
    {"authorXOffset", &OverlaySettings::authorXOffset, -120.0f, 120.0f},
    {"authorYOffset", &OverlaySettings::authorYOffset, -20.0f, 140.0f},
    {"scrollSpeed", &OverlaySettings::scrollSpeed, 5.0f, 180.0f},
    {"waitTime", &OverlaySettings::waitTime, 0.0f, 8.0f},
    {"timeTextOffsetY", &OverlaySettings::timeTextOffsetY, 8.0f, 40.0f},
    {"progressHeight", &OverlaySettings::progressHeight, 2.0f, 20.0f},
    {"progressRounding", &OverlaySettings::progressRounding, 0.0f, 20.0f},
    {"progressSmoothness", &OverlaySettings::progressSmoothness, 0.5f, 30.0f},
    {"borderThickness", &OverlaySettings::borderThickness, 0.0f, 6.0f},
};

// Each bound exactly: the nearest value outside it comes back to it, the bound
// itself and the nearest value inside stay.
TEST(ClampSettingsTest, HoldsEveryBoundExactly) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& c : kFloatRanges) {
        SCOPED_TRACE(c.name);
        // std::nextafter gives the adjacent float. For globalScale, the float just below 0.5f
        // clamps to 0.5f, while the one just above stays as it is.
        const struct {
            float value, expected;
        } probes[] = {{std::nextafter(c.low, -inf), c.low},     {c.low, c.low},
                      {std::nextafter(c.low, inf), std::nextafter(c.low, inf)},
                      {std::nextafter(c.high, -inf), std::nextafter(c.high, -inf)},
                      {c.high, c.high},                         {std::nextafter(c.high, inf), c.high}};
        for (const auto& probe : probes) {
            // Defaults first, so the probed member is the only value out of place.
            overlaySettings = OverlaySettings{};
            overlaySettings.*c.member = probe.value;
            ClampSettings();
            EXPECT_EQ(overlaySettings.*c.member, probe.expected) << probe.value;
        }
    }

    // Every int alpha member is clamped to 0..255: -1 becomes 0 and 256 becomes 255.
    int OverlaySettings::*alphas[] = {
        &OverlaySettings::overlayOpacity, &OverlaySettings::backgroundAlpha,         &OverlaySettings::albumCoverAlpha,
        &OverlaySettings::titleAlpha,     &OverlaySettings::authorAlpha,             &OverlaySettings::timeTextAlpha,
        &OverlaySettings::progressAlpha,  &OverlaySettings::progressBackgroundAlpha, &OverlaySettings::borderAlpha,
    };
    for (std::size_t i = 0; i < std::size(alphas); ++i) {
        SCOPED_TRACE(i);
        for (auto [value, expected] : {std::pair{-1, 0}, {0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}}) {
            overlaySettings = OverlaySettings{};
            overlaySettings.*alphas[i] = value;
            ClampSettings();
            EXPECT_EQ(overlaySettings.*alphas[i], expected) << value;
        }
    }
    // Leaves the global at defaults for tests that follow.
    overlaySettings = OverlaySettings{};
}

// A NaN fails both bound comparisons; the member takes its default and nothing
// else moves. This covers the members without a slider too (padding, border).
// Infinities are ordinary values above or below and go to the bound.
TEST(ClampSettingsTest, AFloatThatIsNotANumberTakesItsDefault) {
    const float inf = std::numeric_limits<float>::infinity();
    // The whole record is compared with the defaults, so a NaN that disturbed any other member
    // would fail too.
    const auto defaults = Flatten(OverlaySettings{});
    for (const auto& c : kFloatRanges) {
        SCOPED_TRACE(c.name);
        // Both signs of NaN are tried, since either fails both the low and the high comparison.
        for (const float nan : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()}) {
            overlaySettings = OverlaySettings{};
            overlaySettings.*c.member = nan;
            ClampSettings();
            EXPECT_EQ(Flatten(overlaySettings), defaults);
        }
        // Still the record from the last NaN probe, which equals the defaults, so only this member
        // is off.
        overlaySettings.*c.member = inf;
        ClampSettings();
        EXPECT_EQ(overlaySettings.*c.member, c.high);
        overlaySettings.*c.member = -inf;
        ClampSettings();
        EXPECT_EQ(overlaySettings.*c.member, c.low);
    }

    // Colour components are held as they are, not a number included.
    overlaySettings = OverlaySettings{};
    // ClampSettings does not range-check colour components, so even a NaN survives it.
    overlaySettings.titleColor[1] = std::numeric_limits<float>::quiet_NaN();
    ClampSettings();
    EXPECT_TRUE(std::isnan(overlaySettings.titleColor[1]));
    overlaySettings = OverlaySettings{};
}

}  // namespace
