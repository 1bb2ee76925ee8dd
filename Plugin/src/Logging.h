#pragma once
// The plugin's three log levels. Each call writes exactly one console line:
// the level prefix followed by the formatted message. Format texts are
// literals checked at compile time; outside text is only ever an argument.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bakkesmod/wrappers/CVarManagerWrapper.h"

// A shared pointer that threads may copy while another replaces it: a second
// onLoad assigns the console while HTTP and loopback threads still log.
class SharedConsole {
public:
    SharedConsole() = default;
    SharedConsole(const SharedConsole&) = delete;
    SharedConsole& operator=(const SharedConsole&) = delete;

    std::shared_ptr<CVarManagerWrapper> load() const;
    SharedConsole& operator=(std::shared_ptr<CVarManagerWrapper> console);
    void reset() { *this = nullptr; }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<CVarManagerWrapper> console_;
};

// The host console, set first thing in onLoad and kept until the library unloads.
extern SharedConsole globalCvarManager;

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
