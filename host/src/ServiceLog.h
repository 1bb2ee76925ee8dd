#pragma once
// The built-in fake service's requests as console lines, each once: every
// look copies only the requests received since the one before.
#include <cstdint>
#include <string>
#include <vector>

#include "FakeSpotifyService.h"

class ServiceLog {
public:
    // One line per new request, oldest first ("service: GET host/path 200"),
    // and one for requests that left the fake's record before this look.
    std::vector<std::string> NewLines(fakeservice::FakeSpotifyService& service);

private:
    std::uint64_t seen_ = 0;  // the number of the last request looked at
};
