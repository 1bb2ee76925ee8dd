/*
 * Reads typed values from parsed JSON without throwing. Every reader first goes through
 * FindMember, which yields null unless the input is an object holding the key. The typed TryGet
 * specialisations then check the JSON kind before they assign. The int and int64 readers, and
 * ReadDisplayMode, share ToInt64, which turns booleans, signed, unsigned and float numbers into
 * one 64-bit value that each caller narrows in its own way. ReadColor calls the float reader once
 * per component.
 */
#include "SettingsValues.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Truncates toward zero; values beyond 64 bits saturate rather than being
// undefined (the settings clamp bounds what matters afterwards).
std::int64_t TruncateToInt64(double value) {
    // Casting NaN to an integer is undefined, so it maps to 0.
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double, while int64 max is not and would round up to 2^63, so the test is
    // >= this limit: 9.3e18 saturates to max.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
    // -2^63 itself fits, so only values below it saturate to min.
    if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
    // The cast truncates toward zero: -2.7 becomes -2.
    return static_cast<std::int64_t>(value);
}

// A boolean or any number as a 64-bit integer.
bool ToInt64(const json& value, bool acceptBoolean, std::int64_t& out) {
    switch (value.type()) {
        case json::value_t::boolean:
            if (!acceptBoolean) return false;
            out = value.get<bool>() ? 1 : 0;
            return true;
        case json::value_t::number_integer:
            out = value.get<std::int64_t>();
            return true;
        case json::value_t::number_unsigned:
            // The bit pattern is kept: 18446744073709551615 reads as -1.
            out = static_cast<std::int64_t>(value.get<std::uint64_t>());
            return true;
        case json::value_t::number_float:
            out = TruncateToInt64(value.get<double>());
            return true;
        default:
            return false;
    }
}

}  // namespace

const json* FindMember(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer refers into `object` and stays usable only while that object is alive and
    // unchanged.
    return it == object.end() ? nullptr : &*it;
}

template <>
bool TryGet<bool>(const json& object, const char* key, bool& target) {
    const json* value = FindMember(object, key);
    if (value == nullptr || !value->is_boolean()) return false;
    target = value->get<bool>();
    return true;
}

template <>
bool TryGet<int>(const json& object, const char* key, int& target) {
    const json* value = FindMember(object, key);
    std::int64_t wide = 0;
    if (value == nullptr || !ToInt64(*value, true, wide)) return false;
    // Going through uint32 keeps the low 32 bits: 4294967297 gives 1, and 3000000000 gives
    // -1294967296.
    target = static_cast<int>(static_cast<std::uint32_t>(wide));
    return true;
}

template <>
bool TryGet<std::int64_t>(const json& object, const char* key, std::int64_t& target) {
    const json* value = FindMember(object, key);
    std::int64_t wide = 0;
    // Booleans are refused here, unlike the int reader.
    if (value == nullptr || !ToInt64(*value, false, wide)) return false;
    target = wide;
    return true;
}

template <>
bool TryGet<float>(const json& object, const char* key, float& target) {
    const json* value = FindMember(object, key);
    if (value == nullptr) return false;
    if (value->is_boolean()) {
        target = value->get<bool>() ? 1.0f : 0.0f;
        return true;
    }
    if (!value->is_number()) return false;
    // get<double> also converts integer kinds; narrowing to float can round, so 16777217 becomes
    // 16777216.
    target = static_cast<float>(value->get<double>());
    return true;
}

template <>
bool TryGet<std::string>(const json& object, const char* key, std::string& target) {
    const json* value = FindMember(object, key);
    if (value == nullptr || !value->is_string()) return false;
    // Any exception, for example from allocating the copy, turns into false instead of leaving the
    // function.
    try {
        target = value->get_ref<const std::string&>();
    } catch (...) {
        return false;
    }
    return true;
}

bool ReadDisplayMode(const json& object, DisplayMode& target) {
    const json* value = FindMember(object, "DisplayMode");
    std::int64_t wide = 0;
    if (value == nullptr || !ToInt64(*value, true, wide)) return false;
    // Only the low 8 bits count: 257 gives 1 and -1 gives 255; the enum value is not checked.
    target = static_cast<DisplayMode>(static_cast<std::uint8_t>(wide));
    return true;
}

// If the colour value is not an object, each TryGet finds nothing and rgb stays unchanged;
// otherwise a missing component keeps its old value.
void ReadColor(const json& object, const char* key, float (&rgb)[3]) {
    const json* color = FindMember(object, key);
    if (color == nullptr) return;
    TryGet(*color, "R", rgb[0]);
    TryGet(*color, "G", rgb[1]);
    TryGet(*color, "B", rgb[2]);
}
