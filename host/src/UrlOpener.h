#pragma once
#include <string>

// Shows the web address `url` (http or https only) in the user's browser with
// xdg-open. The address is passed as one argument to the program, never
// through a shell. Returns false for another scheme or when xdg-open could not start.
bool OpenInSystemBrowser(const std::string& url);
