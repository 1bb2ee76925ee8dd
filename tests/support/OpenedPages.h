#pragma once
// The pages the plugin asked the user's browser to show. On Linux the plugin
// hands them to the host (TestHost::urlOpener). On Windows it calls the shell,
// whose "open" verb for http and https runs url_recorder.exe in the test run's
// Wine prefix (scripts/test-windows.sh): that program appends each address to
// the file named by MELVORY_OPENED_PAGES.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "TestHost.h"

class OpenedPages {
public:
    explicit OpenedPages(TestHost& host);
    ~OpenedPages();
    OpenedPages(const OpenedPages&) = delete;
    OpenedPages& operator=(const OpenedPages&) = delete;

    // The pages opened so far, once at least `count` have arrived (waits a
    // bounded real time for pages still on their way).
    std::vector<std::string> Wait(std::size_t count);

private:
    TestHost& host_;
    std::filesystem::path file_;
};
