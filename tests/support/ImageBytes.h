#pragma once
// Small real image files for the tests that load covers.
#include <filesystem>
#include <string>

// A 2 x 2 PNG, as a download body would bring it.
std::string PngBytes();
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
