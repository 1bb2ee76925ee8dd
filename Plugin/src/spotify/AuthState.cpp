#include "AuthState.h"

#include <cstdint>
#include <random>

#include <fmt/format.h>

std::string NewAuthState() {
    // std::random_device reads the operating system's random source here.
    std::random_device source;
    std::string state;
    for (int i = 0; i < 4; ++i) state += fmt::format("{:08x}", static_cast<std::uint32_t>(source()));
    return state;
}
