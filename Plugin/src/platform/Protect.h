#pragma once
// Protection of secrets at rest: only the same user account can undo it.
// Works on raw bytes; the settings file's text form sits on top of it
// (ProtectedText.h). No OS type crosses this header.
#include <filesystem>
#include <string>
#include <string_view>

// Both return false on failure with `error` saying why; the reason never
// holds the value, so it may be logged.
bool Protect(std::string_view clear, std::string& sealed, std::string& error);
bool Unprotect(std::string_view sealed, std::string& clear, std::string& error);

// Where a platform that keeps the per-user key in a file looks for it; an
// empty path restores the default. Platforms whose system holds the key
// ignore it.
void SetProtectKeyFile(const std::filesystem::path& path);
