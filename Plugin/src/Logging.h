#pragma once
// The plugin's three log levels. Each call writes exactly one console line:
// the level prefix followed by the formatted message. Format texts are
// literals checked at compile time; outside text is only ever an argument.
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bakkesmod/wrappers/CVarManagerWrapper.h"

// The host console, set first thing in onLoad and kept until the library unloads.
extern std::shared_ptr<CVarManagerWrapper> globalCvarManager;

// Writes one prefixed line; nothing while globalCvarManager is empty.
void WriteLogLine(std::string_view prefix, std::string_view message);

template <typename... Args>
void LogInfo(fmt::format_string<Args...> format, Args&&... args) {
    WriteLogLine("[Melvory/Info]: ", fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void LogWarning(fmt::format_string<Args...> format, Args&&... args) {
    WriteLogLine("[Melvory/Warning]: ", fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
void LogError(fmt::format_string<Args...> format, Args&&... args) {
    WriteLogLine("[Melvory/Error]: ", fmt::format(format, std::forward<Args>(args)...));
}
