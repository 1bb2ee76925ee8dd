#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// 64-bit FNV-1a over the bytes as given.
std::uint64_t Fnv1a64(std::string_view bytes);

// The cache file of a cover URL: "cover_", the URL's hash in decimal, ".jpg".
// The same in every run and on every machine.
std::wstring CoverFileName(std::string_view url);
