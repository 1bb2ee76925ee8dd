#pragma once
// A real HTTP layer behind the SDK's HttpWrapper, shared by the hosts.
#include <string>

#include "pluginsdk/HostServices.h"

namespace hostkit {

class HttpBackend {
public:
    virtual ~HttpBackend() = default;
    // Each completion is called exactly once, on a worker thread.
    virtual void SendRequest(CurlRequest request, pluginsdk::TextCompletion callback) = 0;
    virtual void SendDownload(CurlRequest request, std::wstring path, pluginsdk::FileCompletion callback) = 0;
    // Returns once no request is in flight and no completion is running.
    virtual void WaitForAll() = 0;
};

}  // namespace hostkit
