#pragma once
// A file path as 8-bit (UTF-8) text, for log lines.
#include <filesystem>
#include <string>

std::string PathText(const std::filesystem::path& path);
