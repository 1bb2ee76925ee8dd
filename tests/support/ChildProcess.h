#pragma once
// Runs a program to its end, as a shell would but without one (POSIX only:
// the stand-in host it runs is Linux-only): arguments go
// as they are, standard output and error are collected from files.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
    int exitCode = -1;     // -1: did not exit (killed after the timeout)
    int signal = 0;        // the signal that ended it, 0 if none
    std::string out;
    std::string err;
    std::vector<std::string> OutLines() const;
};

// `environment` is added to (or overrides) the test's own environment.
ChildResult RunChild(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& environment, const std::filesystem::path& workFolder,
                     std::chrono::seconds timeout = std::chrono::seconds(90));
