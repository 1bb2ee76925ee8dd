#include <string>

#include <gtest/gtest.h>

#include "BoundedJson.h"

namespace {

std::string Nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// What a parse gave: the value, or the kind and text of what it threw.
struct Outcome {
    nlohmann::json value;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <class Parse>
Outcome OutcomeOf(Parse parse) {
    try {
        return {parse(), ""};
    } catch (const nlohmann::json::parse_error& e) {
        return {nullptr, std::string("parse_error: ") + e.what()};
    } catch (const nlohmann::json::out_of_range& e) {
        return {nullptr, std::string("out_of_range: ") + e.what()};
    } catch (const JsonTooDeep& e) {
        return {nullptr, std::string("too deep: ") + e.what()};
    }
}

TEST(BoundedJsonTest, ParsesAndFailsLikeTheLibrary) {
    const std::string cases[] = {
        // Values, each equal to the library's.
        "null", " 1 ", "-2.5e-3", "18446744073709551615", "-9223372036854775808", "\"text\"", "[]", "{}",
        R"({"a":[1,{"b":null}],"c":"\u00e9\ud83c\udfb5","d":true})",
        R"({"a":1,"a":[2]})",                    // a later duplicate replaces the earlier one
        R"(["]]]}}}","[[[{{{"])",                // brackets inside strings
        R"(["\"[", "\\", "\\\"]"])",              // escaped quotes and back-slashes around brackets
        "\xEF\xBB\xBF[1]",                       // a byte-order mark
        "\t[\r\n1 ,\n2 ]\n",
        // Failures, each thrown as the library throws it, with its text.
        "", " ", "[1,]", "{\"a\" 1}", "{\"a\":}", "{1:2}", "[1] // comment", "/* c */ 1", "tru", "01", "1.",
        "\"abc", "\"\\x\"", "\"\\u00\"", "\"\\ud800\"", "\"a\x01\"", "\"\xff\"", std::string("[\0]", 3),
        "1e400", "-1e400",                       // out of range
        "1 2", "{} x", "[1]]", "[1]\"", "[",     // trailing garbage, unclosed
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OutcomeOf([&] { return ParseBoundedJson(text); }),
                  OutcomeOf([&] { return nlohmann::json::parse(text); }));
    }
}

TEST(BoundedJsonTest, BoundsTheNestingOfContainersOnly) {
    const std::size_t bound = kMaxJsonDepth;
    const struct {
        const char* name;
        std::string text;
        std::size_t maxDepth;
        bool accepted;
    } cases[] = {
        {"arrays at the bound", Nested(bound, "[", "", "]"), bound, true},
        {"arrays one past", Nested(bound + 1, "[", "", "]"), bound, false},
        {"objects at the bound", Nested(bound, "{\"k\":", "0", "}"), bound, true},
        {"objects one past", Nested(bound + 1, "{\"k\":", "0", "}"), bound, false},
        {"mixed at the bound", Nested(4, "{\"k\":[", "0", "]}"), 8, true},
        {"mixed one past", Nested(4, "{\"k\":[", "0", "]}"), 7, false},
        {"a scalar is depth 0", "\"[\"", 0, true},
        {"an empty array is depth 1", "[]", 0, false},
        {"siblings do not add up", "[[[1]],[[2]],{\"a\":[3]}]", 3, true},
        {"a member replaced by its duplicate still counts", R"({"a":[[0]],"a":0})", 2, false},
        {"brackets in strings do not count", Nested(bound, "[", R"("[[{\"[{")", "]"), bound, true},
        {"nor in keys", Nested(bound, "{\"[{\\\"\":", "0", "}"), bound, true},
        {"a huge depth", Nested(200'000, "[", "", "]"), bound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_EQ(ParseBoundedJson(c.text, c.maxDepth), nlohmann::json::parse(c.text));
        } else {
            EXPECT_THROW(ParseBoundedJson(c.text, c.maxDepth), JsonTooDeep);
        }
    }
}

TEST(BoundedJsonTest, RefusesADeepDocumentBeforeReadingItAll) {
    // Unclosed and broken past the bound: the refusal comes before the end.
    EXPECT_THROW(ParseBoundedJson(std::string(2'000'000, '[') + "x"), JsonTooDeep);
    // A syntax error before the bound is the library's error.
    EXPECT_THROW(ParseBoundedJson("[[x" + std::string(2'000'000, '[')), nlohmann::json::parse_error);
}

}  // namespace
