// The bounded parse against the library's own: within the bound it gives
// json::parse's value (number kinds included) or its exception with the same
// text; a document that parses but nests deeper is refused. Where the refusal
// falls against a syntax error is checked with the library's callback parser,
// which reports the depth of every container as it opens.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "BoundedJson.h"
#include "FuzzHost.h"

namespace {

using nlohmann::json;

// What a parse gave: the value, or the kind and text of what it threw.
struct Outcome {
    json value;
    std::string error;
};

template <class Parse>
Outcome OutcomeOf(Parse parse) {
    try {
        return {parse(), ""};
    } catch (const json::parse_error& e) {
        return {nullptr, std::string("parse_error: ") + e.what()};
    } catch (const json::out_of_range& e) {
        return {nullptr, std::string("out_of_range: ") + e.what()};
    } catch (const JsonTooDeep& e) {
        return {nullptr, std::string("too deep: ") + e.what()};
    }
}

// Equal values of equal kinds all the way down (== alone takes 1 and 1.0 as one).
bool SameTree(const json& a, const json& b) {
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!SameTree(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !SameTree(*ia, *ib)) return false;
        return true;
    }
    return a == b;
}

bool Same(const Outcome& a, const Outcome& b) { return a.error == b.error && SameTree(a.value, b.value); }

bool Opens(json::parse_event_t event) {
    return event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
}

// How deep the text nests, as the library's callback parser counts it: the
// text's nesting, not the value's (a duplicate key can replace a deep member).
std::size_t DepthOf(std::string_view text) {
    std::size_t deepest = 0;
    static_cast<void>(json::parse(text, [&deepest](int depth, json::parse_event_t event, json&) {
        if (Opens(event)) deepest = std::max(deepest, static_cast<std::size_t>(depth) + 1);
        return true;
    }));
    return deepest;
}

// One parse of text under the bound against the library's parse of it.
void CheckAgainstLibrary(std::string_view text, std::size_t bound, const Outcome& library) {
    const Outcome bounded = OutcomeOf([&] { return ParseBoundedJson(text, bound); });
    if (library.error.empty() && DepthOf(text) <= bound)
        FUZZ_CHECK(Same(bounded, library));
    else if (library.error.empty())
        FUZZ_CHECK(bounded.error.rfind("too deep: ", 0) == 0);
    else
        FUZZ_CHECK(bounded.error == library.error || bounded.error.rfind("too deep: ", 0) == 0);
    // The same refusal from the library's callback parser, at the first
    // container that opens past the bound; the depth it gives counts the
    // containers already open.
    const json::parser_callback_t refuse = [bound](int depth, json::parse_event_t event, json&) {
        if (Opens(event) && static_cast<std::size_t>(depth) >= bound) throw JsonTooDeep(bound);
        return true;
    };
    FUZZ_CHECK(Same(bounded, OutcomeOf([&] { return json::parse(text, refuse); })));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Outcome library = OutcomeOf([&] { return json::parse(text); });
    for (const std::size_t bound : {std::size_t{1}, std::size_t{3}, kMaxJsonDepth})
        CheckAgainstLibrary(text, bound, library);
    // A document that parses, one level under the real bound, so that what it
    // nests meets the bound itself: a scalar or one container fits, two do not.
    // (Invalid ones meet the bound in the small bounds above.)
    if (!library.error.empty()) return 0;
    const std::size_t around = kMaxJsonDepth - 1;
    const std::string wrapped = std::string(around, '[') + std::string(text) + std::string(around, ']');
    CheckAgainstLibrary(wrapped, kMaxJsonDepth, OutcomeOf([&] { return json::parse(wrapped); }));
    return 0;
}
