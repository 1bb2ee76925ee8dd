#pragma once
#include <string>

#include "bakkesmod/sdk_export.h"

namespace pluginsdk {
// Asks the host to show `url` in the user's browser (the stand-in hosts' opener;
// on Windows plugins use the shell directly).
PLUGINSDK_API void OpenUrlInBrowser(const std::string& url);
}  // namespace pluginsdk
