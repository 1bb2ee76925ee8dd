#include "LocalService.h"

LocalService::LocalService(TestHost& host, fakeservice::FakeSpotifyService::Options options,
                           hostkit::CurlHttp::Options httpOptions)
    : service(WithFolder(host, std::move(options))), http(httpOptions), host_(host) {
    http.SetCaFile(service.CaFile());
    for (const std::string& name : fakeservice::FakeSpotifyService::Hosts())
        http.RouteHost(name, "127.0.0.1", service.Port());
    host_.SetHttpBackend(&http);
}

LocalService::~LocalService() {
    // Detaching first means no new request reaches the backend while CancelAll runs.
    host_.SetHttpBackend(nullptr);
    http.CancelAll();
}

fakeservice::FakeSpotifyService::Options LocalService::WithFolder(TestHost& host,
                                                                  fakeservice::FakeSpotifyService::Options options) {
    // Only an empty folder is replaced; a folder the test gives is kept.
    if (options.folder.empty()) options.folder = host.Root() / "fake-service";
    return options;
}
