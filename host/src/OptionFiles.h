#pragma once
// The files that options name are checked before anything starts, so that a
// bad one ends the run with one line instead of a failed assertion (ImGui's
// font loader) or a later TLS failure.
#include <filesystem>
#include <string>

#include "HostOptions.h"

// The first problem with a file an option names ("--merge-font x.ttf: holds no
// font"), or empty when every such file can be used.
std::string OptionFilesProblem(const HostOptions& options);

// Why curl could trust no certificate from the file, or empty when it holds
// at least one (PEM, as OpenSSL reads a CA file).
std::string CaFileProblem(const std::filesystem::path& file);
