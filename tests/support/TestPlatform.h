#pragma once
// What the tests need to know or do that differs between Linux and Windows
// (TestPlatform-nix.cpp, TestPlatform-win.cpp).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The bytes that a text-mode write of `text` (LF line ends) leaves in a file:
// CR LF line ends on Windows, the text unchanged elsewhere.
std::string TextFileBytes(std::string_view text);

// Whether the key behind the protected values is a file of the user's. On
// Windows the system's data protection keeps it with the account.
bool ProtectKeyIsAFile();

// Whether a folder's permissions can stop new files in it (a read-only folder
// on Windows does not).
bool FolderPermissionsStopNewFiles();

// Whether a file's permission bits can stop its owner reading it (on Windows
// they only make it read-only).
bool FilePermissionsStopReading();

// Whether ScopedFileSizeLimit can make writes fail.
bool FileSizeLimitAvailable();

// The calling thread's id as the system knows it.
long CurrentThreadId();
// Whether a thread's state can be seen (WaitUntilAsleep); not on Windows.
bool ThreadStatesVisible();
// Blocks (real time, bounded) until the thread is asleep in the system: waiting
// for a lock, a join or a condition. Lets a test know a thread has reached the
// only place where it can wait. False on time-out, or where a thread's state
// cannot be seen (Windows).
bool WaitUntilAsleep(long threadId);
// The memory of this process that is resident now, in bytes.
std::uint64_t ResidentBytes();
// Whether this Windows program runs under Wine (never on Linux).
bool RunsUnderWine();

// Sets or removes an environment variable of this process.
void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

// Root writes read-only files anyway; this takes that power from the calling
// thread for the scope, so a read-only file behaves as it does for a user.
// (Windows has no such power to drop: scripts/wine-run.sh already starts the
// test programs without it.)
class ScopedNoFileOverride {
public:
    ScopedNoFileOverride();
    ~ScopedNoFileOverride();
    ScopedNoFileOverride(const ScopedNoFileOverride&) = delete;
    ScopedNoFileOverride& operator=(const ScopedNoFileOverride&) = delete;

private:
    bool dropped_ = false;
};

// Caps the size of files this process writes, as a full disk would: a write
// beyond it fails (the signal it would raise is ignored meanwhile). Throws
// std::logic_error where FileSizeLimitAvailable() is false.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    std::uint64_t previousSoft_ = 0;
    std::uint64_t previousHard_ = 0;
    void (*previousHandler_)(int) = nullptr;
};

// Whether a log line's reason is the system's: the C library's text `posix`
// on Linux; on Windows the system's message, worded in the user's language,
// with " (Windows error N)" for `windowsError`.
bool IsSystemReason(std::string_view reason, std::string_view posix, unsigned long windowsError);

// What a holder of a file lets others do with it meanwhile.
enum class HoldSharing { kReadWrite, kReadWriteDelete, kRead, kNone };
// Holds a file open for reading as a virus scanner, a sync or a backup tool
// does on Windows: others may do only what `sharing` allows, and never
// replace it, until Release. Throws std::logic_error where no such hold
// exists (FileHoldAvailable() false).
bool FileHoldAvailable();
class ScopedFileHold {
public:
    explicit ScopedFileHold(const std::filesystem::path& file, HoldSharing sharing = HoldSharing::kReadWrite);
    ~ScopedFileHold() { Release(); }
    ScopedFileHold(const ScopedFileHold&) = delete;
    ScopedFileHold& operator=(const ScopedFileHold&) = delete;
    void Release();

private:
    void* handle_ = nullptr;
};
