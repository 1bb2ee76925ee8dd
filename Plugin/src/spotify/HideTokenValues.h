#pragma once
#include <string>
#include <string_view>

// A token-endpoint reply as it may be logged: the value of every member whose
// key ends in "_token" becomes "<hidden>". Works on any bytes, JSON or not,
// whole or cut short, so that a failure line never carries a token.
std::string HideTokenValues(std::string_view body);
