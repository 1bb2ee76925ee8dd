/*
 * Names a cover's cache file after the 64-bit FNV-1a hash of its URL.
 */
#include "CoverFileName.h"

std::uint64_t Fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        // Each byte goes in unsigned, so a signed char never sign-extends.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

std::wstring CoverFileName(std::string_view url) { return L"cover_" + std::to_wstring(Fnv1a64(url)) + L".jpg"; }
