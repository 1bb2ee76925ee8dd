#pragma once
#include <filesystem>
#include <string>

namespace hostkit {

// Reads a whole regular file into bytes. Returns why it could not ("does not
// exist", "is a directory", "is not a regular file", "cannot be read: ..."),
// or empty on success.
std::string ReadFileBytes(const std::filesystem::path& file, std::string& bytes);

}  // namespace hostkit
