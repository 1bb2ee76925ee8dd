// melvory-host: the stand-in game-mod host. See --help.
#include <cstdio>
#include <string>
#include <vector>

#include "CurlHttp.h"
#include "HostApp.h"
#include "HostOptions.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const HostOptionsResult parsed = ParseHostOptions(args);
    if (parsed.help) {
        std::fputs(HostUsage(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "melvory-host: %s\n", parsed.error.c_str());
        return 2;
    }
    const HostOptions& options = *parsed.options;

    hostkit::CurlHttp http;
    for (const HostRoute& route : options.routes) http.RouteHost(route.host, route.address, route.port);
    if (!options.caFile.empty()) http.SetCaFile(options.caFile);

    HostServicesSetup setup;
    setup.http = &http;
    setup.cancelRequests = [&http] { http.CancelAll(); };
    return RunHost(options, setup);
}
