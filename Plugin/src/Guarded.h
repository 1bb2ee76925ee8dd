#pragma once
#include <exception>

#include "Logging.h"

// Runs the body of a call from the host so that no exception reaches the host:
// a failure is logged and ends only this call.
template <typename Body>
void RunGuarded(const char* what, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        LogError("{} failed: {}", what, e.what());
    } catch (...) {
        LogError("{} failed", what);
    }
}
