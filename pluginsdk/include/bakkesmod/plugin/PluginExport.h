#pragma once
#include <cstdint>

// The record a plugin library exports as `exports`: eight 8-byte slots. Integers
// fill the low four bytes of their slot, the high four bytes are zero.
struct PluginExportRecord {
    std::uint32_t hostApiBuild;
    std::uint32_t hostApiBuildHigh;
    const char* sourceFile;
    const char* className;
    const char* displayName;
    const char* version;
    std::uint32_t pluginKind;
    std::uint32_t pluginKindHigh;
    // Returns the address of the library's std::shared_ptr<BakkesModPlugin>.
    void* (*createPlugin)();
    void (*destroyPlugin)();
};
static_assert(sizeof(PluginExportRecord) == 64, "eight 8-byte slots");

// The host API build this SDK speaks.
inline constexpr std::uint32_t kPluginSdkApiBuild = 95;
