#include "platform/OpenUrl.h"

#include <cstdio>

#include <windows.h>
#include <shellapi.h>

namespace {
// The shell hands the address to the browser inside a quoted command line
// ("%1"): a quote, a space or a control byte typed into the address (the
// client id goes in as typed) could end that argument and add others. Such
// bytes go percent-encoded, as any browser would send them anyway.
std::string ForCommandLine(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c <= 0x20 || c == '"' || c >= 0x7F) {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}  // namespace

// The shell's "open" verb shows an https address in the default browser.
void OpenUrl(const std::string& url) {
    ShellExecuteA(nullptr, "open", ForCommandLine(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
