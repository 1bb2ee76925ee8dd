/*
 * Windows side of the platform helpers: text gains a CR before each LF, and the checks that need
 * POSIX permissions, size limits or visible thread states answer no. ScopedFileSizeLimit throws.
 * ScopedFileHold opens the file with CreateFileW and a chosen share mode, so others' conflicting
 * opens fail until Release closes the handle.
 */
#include "TestPlatform.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// The process memory call from kernel32, without psapi.
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>

std::string TextFileBytes(std::string_view text) {
    std::string bytes;
    // Room for one CR per 16 characters; text with more line ends grows the string as needed.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // Every LF gets a CR, even one that already follows a CR: "a\r\n" becomes "a\r\r\n".
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

bool ProtectKeyIsAFile() { return false; }

bool FolderPermissionsStopNewFiles() { return false; }

bool FilePermissionsStopReading() { return false; }

bool FileSizeLimitAvailable() { return false; }

long CurrentThreadId() { return static_cast<long>(GetCurrentThreadId()); }

bool ThreadStatesVisible() { return false; }

bool WaitUntilAsleep(long) { return false; }
std::uint64_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    // Zero when the query fails.
    if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    // The working set is the memory Windows counts as resident for the process.
    return counters.WorkingSetSize;
}

// Wine's ntdll exports its version; Windows' does not.
bool RunsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

void SetEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }

// An empty value removes the variable.
void UnsetEnv(const char* name) { _putenv_s(name, ""); }

ScopedNoFileOverride::ScopedNoFileOverride() = default;

ScopedNoFileOverride::~ScopedNoFileOverride() = default;

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t) {
    throw std::logic_error("Windows has no per-process limit on file sizes");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() = default;

// The wording is the system's; only its shape and number are known here.
bool IsSystemReason(std::string_view reason, std::string_view, unsigned long windowsError) {
    // For windowsError 5, the reason must end with " (Windows error 5)".
    const std::string number = " (Windows error " + std::to_string(windowsError) + ")";
    // The size check means the suffix alone does not match, so there must be some message text
    // before the number.
    return reason.size() > number.size() && reason.ends_with(number);
}

bool FileHoldAvailable() { return true; }

ScopedFileHold::ScopedFileHold(const std::filesystem::path& file, HoldSharing sharing) {
    // kNone leaves share at 0, so no other open of the file succeeds while it is held.
    DWORD share = 0;
    switch (sharing) {
        case HoldSharing::kReadWriteDelete:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
            break;
        case HoldSharing::kReadWrite:
            share = FILE_SHARE_READ | FILE_SHARE_WRITE;
            break;
        case HoldSharing::kRead:
            share = FILE_SHARE_READ;
            break;
        case HoldSharing::kNone:
            break;
    }
    HANDLE held =
        CreateFileW(file.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + file.string());
    handle_ = held;
}

void ScopedFileHold::Release() {
    // Clearing handle_ makes a second Release, including the destructor's, do nothing.
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}
