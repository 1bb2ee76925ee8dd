#include "BoundedJson.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

namespace {

using nlohmann::json;

// Builds the document from the parser's events as json::parse does (the same
// parser, the same values, a later duplicate key replacing the earlier one),
// and stops the parse at the first container past the bound. The depth is the
// number of containers open, so a scalar alone is depth 0 and "[]" depth 1.
class BoundedDomBuilder final : public nlohmann::json_sax<json> {
public:
    BoundedDomBuilder(json& root, std::size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() override { return Store(nullptr), true; }
    bool boolean(bool value) override { return Store(value), true; }
    bool number_integer(number_integer_t value) override { return Store(value), true; }
    bool number_unsigned(number_unsigned_t value) override { return Store(value), true; }
    bool number_float(number_float_t value, const string_t&) override { return Store(value), true; }
    bool string(string_t& value) override { return Store(value), true; }
    bool binary(binary_t& value) override { return Store(std::move(value)), true; }

    bool start_object(std::size_t) override { return Open(json::value_t::object); }
    bool key(string_t& name) override {
        member_ = &open_.back()->get_ref<json::object_t&>()[name];
        return true;
    }
    bool end_object() override { return open_.pop_back(), true; }
    bool start_array(std::size_t) override { return Open(json::value_t::array); }
    bool end_array() override { return open_.pop_back(), true; }

    // The parser reports bad syntax and numbers out of range; each is thrown
    // as its own type, as json::parse throws it.
    bool parse_error(std::size_t, const std::string&, const json::exception& error) override {
        if (const auto* range = dynamic_cast<const json::out_of_range*>(&error)) throw *range;
        throw dynamic_cast<const json::parse_error&>(error);
    }

private:
    template <class Value>
    json* Store(Value&& value) {
        if (open_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json& parent = *open_.back();
        if (parent.is_array()) return &parent.get_ref<json::array_t&>().emplace_back(std::forward<Value>(value));
        *member_ = json(std::forward<Value>(value));
        return member_;
    }

    bool Open(json::value_t type) {
        if (open_.size() == maxDepth_) return false;
        open_.push_back(Store(type));
        return true;
    }

    json& root_;
    std::size_t maxDepth_;
    std::vector<json*> open_;    // the containers being filled, innermost last
    json* member_ = nullptr;     // the slot of the object member whose key came last
};

}  // namespace

JsonTooDeep::JsonTooDeep(std::size_t maxDepth)
    : std::runtime_error(fmt::format("JSON nested deeper than {} levels", maxDepth)) {}

nlohmann::json ParseBoundedJson(std::string_view text, std::size_t maxDepth) {
    json result;
    BoundedDomBuilder builder(result, maxDepth);
    // Strict: exactly one value, nothing but white space after it; no comments.
    if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false)) {
        // Errors of syntax have thrown already; only the bound stops the parse.
        throw JsonTooDeep(maxDepth);
    }
    return result;
}
