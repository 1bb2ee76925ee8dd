/*
 * Linux side of the platform helpers: the checks answer yes except FileHoldAvailable, and
 * ScopedFileHold throws. The scoped classes change the thread's capabilities or the process's file
 * size limit and put them back in their destructors. Thread state and memory figures are read from
 * /proc, and root's power to bypass file permissions is dropped with raw capget and capset calls.
 */
#include "TestPlatform.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string TextFileBytes(std::string_view text) { return std::string(text); }

bool ProtectKeyIsAFile() { return true; }

bool FolderPermissionsStopNewFiles() { return true; }

bool FilePermissionsStopReading() { return true; }

bool FileSizeLimitAvailable() { return true; }

// The kernel's thread id, the number /proc/self/task uses, so it can be passed to WaitUntilAsleep.
long CurrentThreadId() { return static_cast<long>(::gettid()); }

bool ThreadStatesVisible() { return true; }

bool WaitUntilAsleep(long threadId) {
    const std::string stat = "/proc/self/task/" + std::to_string(threadId) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // "tid (name) S ...": the state follows the name's closing parenthesis.
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        // Searching from the end finds the last ')', so a thread name holding parentheses does not
        // mislead. close + 2 skips the parenthesis and the space after it, and 'S' is an
        // interruptible sleep.
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') return true;
        // The file is reopened on each pass so the state is read fresh, and yielding keeps the
        // sampling frequent.
        std::this_thread::yield();
    }
    return false;
}

// The second field of /proc/self/statm counts resident pages.
std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    // statm counts pages, so 1000 resident pages of 4096 bytes give 4'096'000 bytes.
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

bool RunsUnderWine() { return false; }

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void UnsetEnv(const char* name) { unsetenv(name); }

namespace {
bool SetFileOverride(bool on) {
    // Version 3 takes two data structs; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Both capabilities are numbered below 32, so they sit in data[0]; turning them on restores
    // only what the permitted set still holds.
    const unsigned bits = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    if (on)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    return syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

ScopedNoFileOverride::ScopedNoFileOverride() {
    // Only root has the override to drop; dropped_ records success, so the destructor restores
    // only what was taken.
    if (geteuid() == 0) dropped_ = SetFileOverride(false);
}

ScopedNoFileOverride::~ScopedNoFileOverride() {
    if (dropped_) SetFileOverride(true);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
    // SIGXFSZ would otherwise end the process on a write past the limit; while it is ignored, such
    // a write fails with an error instead.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    previousHard_ = limit.rlim_max;
    // Only the soft limit changes, so the hard limit stays where it was.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    const rlimit previous{previousSoft_, previousHard_};
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler_);
}

bool IsSystemReason(std::string_view reason, std::string_view posix, unsigned long) { return reason == posix; }

bool FileHoldAvailable() { return false; }

ScopedFileHold::ScopedFileHold(const std::filesystem::path&, HoldSharing) {
    throw std::logic_error("a file cannot be held against replacing here");
}

void ScopedFileHold::Release() {}
