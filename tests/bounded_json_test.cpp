#include <string>

#include <gtest/gtest.h>

#include "BoundedJson.h"

namespace {

std::string Nested(std::size_t depth, char open, char close) {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedJsonTest, ParsesLikeTheLibrary) {
    const char* cases[] = {
        "null", "1", "-2.5", "\"text\"", "[]", "{}",
        R"({"a":[1,{"b":null}],"c":"\u00e9","d":true})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseBoundedJson(text), nlohmann::json::parse(text));
    }
}

TEST(BoundedJsonTest, AcceptsTheBoundAndRefusesOneLevelMore) {
    EXPECT_NO_THROW(ParseBoundedJson(Nested(kMaxJsonDepth, '[', ']')));
    EXPECT_THROW(ParseBoundedJson(Nested(kMaxJsonDepth + 1, '[', ']')), JsonTooDeep);
    // Objects count as well as arrays, mixed.
    std::string objects;
    for (std::size_t i = 0; i < 4; ++i) objects += "{\"k\":[";
    objects += "0";
    for (std::size_t i = 0; i < 4; ++i) objects += "]}";
    EXPECT_NO_THROW(ParseBoundedJson(objects, 8));
    EXPECT_THROW(ParseBoundedJson(objects, 7), JsonTooDeep);
}

TEST(BoundedJsonTest, RefusesAHugeDepthWithoutBuildingIt) {
    // Unclosed on purpose: the refusal comes before the end is read.
    EXPECT_THROW(ParseBoundedJson(std::string(2'000'000, '[')), JsonTooDeep);
}

TEST(BoundedJsonTest, ThrowsTheLibrarysErrorOnBadSyntax) {
    const char* cases[] = {"", "[1,]", "{\"a\" 1}", "1 2", "[1] // comment", "tru"};
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseBoundedJson(text), nlohmann::json::parse_error);
    }
}

}  // namespace
