#include "BoundedJson.h"

#include <fmt/format.h>

namespace {

// The library's own DOM builder, with a depth count in front of it: the same
// path as json::parse, aborted at the first container past the bound.
class BoundedDomParser : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    BoundedDomParser(nlohmann::json& result, std::size_t maxDepth)
        : json_sax_dom_parser(result, true), maxDepth_(maxDepth) {}

    bool start_object(std::size_t elements) {
        if (++depth_ > maxDepth_) return tooDeep_ = true, false;
        return json_sax_dom_parser::start_object(elements);
    }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t elements) {
        if (++depth_ > maxDepth_) return tooDeep_ = true, false;
        return json_sax_dom_parser::start_array(elements);
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

    bool tooDeep() const { return tooDeep_; }

private:
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
};

}  // namespace

JsonTooDeep::JsonTooDeep(std::size_t maxDepth)
    : std::runtime_error(fmt::format("JSON nested deeper than {} levels", maxDepth)) {}

nlohmann::json ParseBoundedJson(std::string_view text, std::size_t maxDepth) {
    nlohmann::json result;
    BoundedDomParser parser(result, maxDepth);
    // Syntax errors throw from the parser itself (exceptions allowed above).
    const bool complete = nlohmann::json::sax_parse(text.begin(), text.end(), &parser,
                                                    nlohmann::json::input_format_t::json, true, false);
    if (parser.tooDeep()) throw JsonTooDeep(maxDepth);
    if (!complete) throw std::runtime_error("JSON parse ended early");
    return result;
}
