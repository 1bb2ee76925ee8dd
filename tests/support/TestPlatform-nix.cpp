#include "TestPlatform.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string TextFileBytes(std::string_view text) { return std::string(text); }

bool ProtectKeyIsAFile() { return true; }

bool FolderPermissionsStopNewFiles() { return true; }

bool FileSizeLimitAvailable() { return true; }

// The second field of /proc/self/statm counts resident pages.
std::uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void UnsetEnv(const char* name) { unsetenv(name); }

namespace {
bool SetFileOverride(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bits = 1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH;
    if (on)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    return syscall(SYS_capset, &header, data) == 0;
}
}  // namespace

ScopedNoFileOverride::ScopedNoFileOverride() {
    if (geteuid() == 0) dropped_ = SetFileOverride(false);
}

ScopedNoFileOverride::~ScopedNoFileOverride() {
    if (dropped_) SetFileOverride(true);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    previousSoft_ = limit.rlim_cur;
    previousHard_ = limit.rlim_max;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    const rlimit previous{previousSoft_, previousHard_};
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler_);
}
