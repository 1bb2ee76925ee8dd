#pragma once
// The names a settings file that the load rejected is kept under, beside it.
// The writer makes them; the load must know them to clear what an interrupted
// copy left.
#include <filesystem>

// How many names a copy tries before it gives up.
constexpr int kRejectedCopyNames = 16;

// Attempt 0: the file's name and ".rejected"; later attempts add the system
// clock's time as ".YYYYMMDD-HHMMSS", and from attempt 2 on "-<attempt>".
std::filesystem::path RejectedCopyPath(const std::filesystem::path& file, int attempt);
// Whether `name` is one of those names for a file named `fileName`, exactly.
bool IsRejectedCopyName(const std::filesystem::path& name, const std::filesystem::path& fileName);
