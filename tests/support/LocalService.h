#pragma once
// The fake music service behind a real curl backend, installed in a TestHost:
// the plugin's real https addresses reach the fake through host routes and
// the fake's CA, over loopback TLS.
#include "BrowserStandIn.h"
#include "CurlHttp.h"
#include "FakeSpotifyService.h"
#include "TestHost.h"

class LocalService {
public:
    // The certificates go to the host's temporary folder.
    explicit LocalService(TestHost& host, fakeservice::FakeSpotifyService::Options options = {},
                          hostkit::CurlHttp::Options httpOptions = {});
    // Detaches the backend from the host, then cancels what is in flight.
    ~LocalService();

    fakeservice::BrowserStandIn Browser() const { return fakeservice::BrowserStandIn(service); }

    fakeservice::FakeSpotifyService service;
    hostkit::CurlHttp http;

private:
    static fakeservice::FakeSpotifyService::Options WithFolder(TestHost& host,
                                                              fakeservice::FakeSpotifyService::Options options);
    TestHost& host_;
};
