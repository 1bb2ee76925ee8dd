#include "platform/OpenUrl.h"

#include <windows.h>
#include <shellapi.h>

// The shell's "open" verb shows an https address in the default browser.
void OpenUrl(const std::string& url) {
    ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
