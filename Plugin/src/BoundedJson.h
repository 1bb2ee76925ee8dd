#pragma once
// JSON from outside the program (service replies, the settings file) is parsed
// with a bound on its nesting, so a hostile document can neither exhaust the
// stack of code that walks it recursively (copies, dumps) nor make the parser
// build millions of empty arrays.
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

inline constexpr std::size_t kMaxJsonDepth = 256;

// A document nested deeper than the bound; refused before it is built.
struct JsonTooDeep : std::runtime_error {
    explicit JsonTooDeep(std::size_t maxDepth);
};

// nlohmann::json::parse, strict (no comments, exactly one value), at its speed
// and with its results, its exceptions included (parse_error on bad syntax,
// out_of_range on a number too large), up to maxDepth levels of objects and
// arrays. Past them it throws JsonTooDeep at the first container too deep.
nlohmann::json ParseBoundedJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);
