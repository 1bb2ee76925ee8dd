#include "platform/OpenUrl.h"

#include "bakkesmod/wrappers/UrlOpener.h"

// The stand-in hosts hand the address to the desktop's opener as one argument,
// never through a shell.
void OpenUrl(const std::string& url) { pluginsdk::OpenUrlInBrowser(url); }
