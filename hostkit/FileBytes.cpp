/*
 * Reads a whole file into a string after checking it exists and is a regular file, returning a
 * reason or empty.
 */
#include "FileBytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace hostkit {

std::string ReadFileBytes(const std::filesystem::path& file, std::string& bytes) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    // Checked before ec, so a missing file reads as "does not exist" rather than a general read
    // error.
    if (status.type() == std::filesystem::file_type::not_found) return "does not exist";
    if (ec) return "cannot be read: " + ec.message();
    if (status.type() == std::filesystem::file_type::directory) return "is a directory";
    if (status.type() != std::filesystem::file_type::regular) return "is not a regular file";
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string("cannot be read: ") + std::strerror(errno);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only bad() marks a read error; reaching the end of the file is not one.
    if (in.bad()) return "cannot be read";
    return {};
}

}  // namespace hostkit
