#pragma once
#include <string>

// Shows a web page in the user's default browser. Whether it opened is not
// reported: callers go on either way.
void OpenUrl(const std::string& url);
