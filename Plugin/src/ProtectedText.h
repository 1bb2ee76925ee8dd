#pragma once
// The text form of a protected value in LatestSave.json: a marker that no
// clear token or secret starts with, then the protected bytes in base64. An
// empty value is the marker alone, so a file without secrets needs no key.
#include <string>
#include <string_view>

inline constexpr std::string_view kProtectedMarker = "!protected:";

bool IsProtectedText(std::string_view text);

// False with a loggable reason (never the value) when it cannot be done.
bool ProtectText(std::string_view clear, std::string& text, std::string& error);
bool UnprotectText(std::string_view text, std::string& clear, std::string& error);
