/*
 * Collects the addresses a recorder program appends to a file under the test host's root. The
 * constructor sets the environment variable that names the file, for child processes to inherit,
 * Wait polls the file, and the destructor removes the variable.
 */
#include "OpenedPages.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "TestPlatform.h"

namespace {
constexpr const char* kPagesVariable = "MELVORY_OPENED_PAGES";

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

// The shell starts the recorder as a child of this process, which inherits the
// variable.
OpenedPages::OpenedPages(TestHost& host) : host_(host), file_(host.Root() / "opened-pages.txt") {
    SetEnv(kPagesVariable, file_.string());
}

OpenedPages::~OpenedPages() { UnsetEnv(kPagesVariable); }

std::vector<std::string> OpenedPages::Wait(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> pages = ReadLines(file_);
    // Re-reads the whole file every 20 ms until `count` lines exist or 10 s pass. On time-out it
    // returns what it has, which may be fewer lines than asked for.
    while (pages.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pages = ReadLines(file_);
    }
    return pages;
}
