#pragma once
#include <cstdint>

#include <nlohmann/json.hpp>

// A reply's number as a signed 32-bit value: an integer keeps its low 32 bits,
// a fraction is dropped toward zero, true and false give 1 and 0. Any other
// kind fails with the JSON library's type error; a fraction too large for any
// integer fails instead of being converted with undefined behaviour.
std::int32_t ReadInt32(const nlohmann::json& value);
