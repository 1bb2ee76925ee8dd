#include "FileReplace.h"

#include <cstdint>
#include <random>

#include <fmt/format.h>

std::filesystem::path FreshTemporaryPath(const std::filesystem::path& target) {
    // Seeded once per process from the system; a collision is refused by the
    // exclusive create and a new name drawn.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::filesystem::path temp = target;
    temp += fmt::format(".{:016x}.tmp", generator());
    return temp;
}
