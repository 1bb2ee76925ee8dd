/*
 * Narrows a JSON number to int32 through a 64-bit value, so integers keep their low bits.
 */
#include "ReplyNumber.h"

#include <cmath>
#include <stdexcept>

std::int32_t ReadInt32(const nlohmann::json& value) {
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // Written negated so NaN, which fails every comparison, is rejected too; 9.2e18 stays
        // inside the int64 range.
        if (!(truncated >= -9.2e18 && truncated <= 9.2e18)) throw std::out_of_range("number out of range");
        return static_cast<std::int32_t>(static_cast<std::int64_t>(truncated));
    }
    if (value.is_number_unsigned()) return static_cast<std::int32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<std::int32_t>(value.get<std::int64_t>());
    // Booleans convert; everything else raises the library's own type error.
    return value.get<std::int32_t>();
}
