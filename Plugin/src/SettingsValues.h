#pragma once
// Reading one settings value out of a parsed LatestSave.json. A key that is
// missing, sits in something that is not an object, or holds a value of a kind
// the target does not take leaves the target as it was and returns false;
// nothing throws.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "OverlaySettings.h"

// Accepted kinds: bool takes a boolean; int and float take a boolean or any
// number; int64_t takes any number; std::string takes a string. Numbers are
// truncated toward zero into integers, integers keep their low bits.
template <typename T>
bool TryGet(const nlohmann::json& object, const char* key, T& target);

template <>
bool TryGet<bool>(const nlohmann::json& object, const char* key, bool& target);
template <>
bool TryGet<int>(const nlohmann::json& object, const char* key, int& target);
template <>
bool TryGet<std::int64_t>(const nlohmann::json& object, const char* key, std::int64_t& target);
template <>
bool TryGet<float>(const nlohmann::json& object, const char* key, float& target);
template <>
bool TryGet<std::string>(const nlohmann::json& object, const char* key, std::string& target);

// "DisplayMode": a boolean or any number, reduced to its low 8 bits.
bool ReadDisplayMode(const nlohmann::json& object, DisplayMode& target);

// When `object` holds `key`, reads "R", "G" and "B" of the value there, each
// on its own; components are not clamped.
void ReadColor(const nlohmann::json& object, const char* key, float (&rgb)[3]);

// The value under `key` when `object` is an object that holds it, else null.
const nlohmann::json* FindMember(const nlohmann::json& object, const char* key);
