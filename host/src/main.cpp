// melvory-host: the stand-in game-mod host. See --help.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BuiltInService.h"
#include "CurlHttp.h"
#include "HostApp.h"
#include "HostOptions.h"
#include "OptionFiles.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Exit codes: 0 after printing help, 2 for any option or setup error.
    const HostOptionsResult parsed = ParseHostOptions(args);
    if (parsed.help) {
        std::fputs(HostUsage(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "melvory-host: %s\n", parsed.error.c_str());
        return 2;
    }
    HostOptions options = *parsed.options;
    // File problems are reported before the HTTP backend is built and starts its worker thread.
    if (const std::string problem = OptionFilesProblem(options); !problem.empty()) {
        std::fprintf(stderr, "melvory-host: %s\n", problem.c_str());
        return 2;
    }

    hostkit::CurlHttp http;
    // Routes and the CA file are set before any request, since each request copies them when it is
    // sent.
    for (const HostRoute& route : options.routes) http.RouteHost(route.host, route.address, route.port);
    if (!options.caFile.empty()) http.SetCaFile(options.caFile);

    HostServicesSetup setup;
    setup.http = &http;
    // Both lambdas hold http by reference; it lives until main returns, after RunHost.
    setup.cancelRequests = [&http] { http.CancelAll(); };
    setup.requestsInFlight = [&http] { return http.InFlight(); };

    std::unique_ptr<BuiltInService> service;
    if (options.fakeService) {
        try {
            // A fake service that fails to start throws, and the run ends with code 2.
            service = std::make_unique<BuiltInService>(options.dataFolder / "fake-service", http,
                                                       std::chrono::milliseconds(options.fakeReplyDelayMs));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "melvory-host: the fake service did not start: %s\n", e.what());
            return 2;
        }
        // The fake's own credentials fill only what the command line left empty.
        if (options.clientId.empty()) options.clientId = service->Config().clientId;
        if (options.clientSecret.empty()) options.clientSecret = service->Config().clientSecret;
        BuiltInService* fake = service.get();
        // With the fake, the browser hook goes to the fake's Browse; the raw pointer stays valid
        // because service is destroyed only after RunHost returns.
        setup.browser = [fake](const std::string& url) { fake->Browse(url); };
    }
    // Checked after the fake fills in credentials, so --fake-service alone satisfies
    // --authenticate.
    if (options.authenticate && (options.clientId.empty() || options.clientSecret.empty())) {
        std::fprintf(stderr, "melvory-host: --authenticate needs --client-id and --client-secret (or --fake-service)\n");
        return 2;
    }
    // The service outlives the run: the plugin's requests in flight end first.
    return RunHost(options, setup);
}
