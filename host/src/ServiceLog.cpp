/*
 * Turns the fake service's new requests into console lines, remembering in seen_ the last sequence
 * number shown.
 */
#include "ServiceLog.h"

std::vector<std::string> ServiceLog::NewLines(fakeservice::FakeSpotifyService& service) {
    std::vector<std::string> lines;
    for (const auto& r : service.RequestsSince(seen_)) {
        // A gap in sequence numbers, e.g. 4 after 1, reports 2 requests not shown.
        if (r.sequence > seen_ + 1)
            lines.push_back("service: " + std::to_string(r.sequence - seen_ - 1) + " request(s) not shown");
        lines.push_back("service: " + r.method + " " + r.host + r.path + " " + std::to_string(r.status));
        seen_ = r.sequence;
    }
    return lines;
}
