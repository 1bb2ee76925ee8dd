#pragma once
// One run of melvory-host: loads the plugin, runs the frames, unloads.
#include <functional>
#include <string>

#include "HostOptions.h"
#include "HttpBackend.h"

struct HostServicesSetup {
    hostkit::HttpBackend* http = nullptr;
    // Aborts the requests still in flight at exit; empty: they are waited for.
    std::function<void()> cancelRequests;
    // Requests sent and not yet completed.
    std::function<std::size_t()> requestsInFlight;
    // Follows an address the plugin opens in place of the user's browser;
    // empty: xdg-open.
    std::function<void(const std::string& url)> browser;
};

// Returns the process exit code; prints one line to stderr on failure.
int RunHost(const HostOptions& options, const HostServicesSetup& setup);
