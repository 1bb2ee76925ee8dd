#include "FileReplace.h"

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <string>

#include "Clock.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryAttempts = 8;
// A virus scanner, a sync or a backup tool often holds a file for a moment;
// the open or the move waits that moment out.
constexpr int kHoldAttempts = 10;
constexpr std::int64_t kHoldRetryNs = 20'000'000;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's message, in the user's language, with the number a support
// answer can look up whatever the language.
std::string ErrorText(DWORD error) {
    const std::string number = "Windows error " + std::to_string(error);
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length != 0 ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    // The message ends a sentence and a line; the log line goes on after it.
    while (!message.empty() && (std::iswspace(message.back()) || message.back() == L'.')) message.pop_back();
    if (message.empty()) return number;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0,
                                          nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), text.data(), bytes, nullptr,
                        nullptr);
    return text + " (" + number + ")";
}

// Held for reading, the file refuses an open that asks for what its holder
// does not share, or a read of a range it has locked.
bool HeldAgainstOpening(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION; }
// Held, the file being moved gives a sharing violation and the file being
// replaced a denied access (the one refusal the probe before cannot rule out).
bool HeldAgainstMoving(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Runs `attempt` until it succeeds, fails otherwise than `held` says a hold
// does, or has been tried kHoldAttempts times, 20 ms apart on the caller's
// thread (the settings writer's, or the load's). `error` is the last try's,
// ERROR_SUCCESS for a failure that is not the system's.
template <typename Attempt>
bool WaitOutHold(bool (*held)(DWORD), DWORD& error, Attempt attempt) {
    for (int tries = 1;; ++tries) {
        error = ERROR_SUCCESS;
        if (attempt(error)) return true;
        if (!held(error) || tries == kHoldAttempts) return false;
        SleepUntilSteady(SteadyNowNs() + kHoldRetryNs);
    }
}

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool Close() {
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

bool WriteAll(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// What a text-mode write leaves in the file.
std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A link (or another reparse point) at `target` is followed to the file it
// leads to, so that the move replaces that file and the link stays.
FileReplaceResult ResolveLink(const fs::path& target, fs::path& resolved) {
    resolved = target;
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
    Handle file(CreateFileW(target.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid())
        return {FileReplaceStep::Link, target, "the link leads to nothing usable: " + ErrorText(GetLastError())};
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) return {FileReplaceStep::Link, target, ErrorText(GetLastError())};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return {FileReplaceStep::Link, target, "the link leads to a folder, not a regular file"};
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(file.get(), final.data(), static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return {FileReplaceStep::Link, target, ErrorText(GetLastError())};
        if (n < final.size()) {
            final.resize(n);
            break;
        }
        final.resize(n);
    }
    resolved = final;
    return {};
}

// A new temporary file beside `target` holding the bytes, flushed and closed.
// On failure nothing of it is left.
FileReplaceResult WriteTemporary(const fs::path& target, std::string_view bytes, fs::path& temp) {
    HANDLE raw = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temp = FreshTemporaryPath(target);
        raw = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = GetLastError();
        if (raw != INVALID_HANDLE_VALUE || error != ERROR_FILE_EXISTS) break;
    }
    // Named after the file it was to become: the temporary's name tells a user nothing.
    if (raw == INVALID_HANDLE_VALUE) return {FileReplaceStep::Open, target, ErrorText(error)};
    Handle out(raw);

    FileReplaceResult result;
    if (!WriteAll(out.get(), bytes)) result = {FileReplaceStep::Write, temp, ErrorText(GetLastError())};
    if (result && !FlushFileBuffers(out.get()))
        result = {FileReplaceStep::Write, temp, "flushing to the disk failed: " + ErrorText(GetLastError())};
    if (!out.Close() && result) result = {FileReplaceStep::Write, temp, "closing failed: " + ErrorText(GetLastError())};
    if (!result) DeleteFileW(temp.c_str());
    return result;
}

// Write-through: the move is on the disk, folder entry included, when it
// returns.
bool Move(const fs::path& from, const fs::path& to, DWORD flags, DWORD& error) {
    return WaitOutHold(HeldAgainstMoving, error, [&](DWORD& failed) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
        failed = GetLastError();
        return false;
    });
}

// One try of ReadRegularFile; `failed` is the system's error, if it gave one.
bool ReadOnce(const fs::path& path, std::string& bytes, std::string& error, DWORD& failed) {
    Handle in(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        failed = GetLastError();
        error = ErrorText(failed);
        return false;
    }
    if (GetFileType(in.get()) != FILE_TYPE_DISK) {
        error = "not a regular file";
        return false;
    }
    std::string out;
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(in.get(), buffer, sizeof buffer, &read, nullptr)) {
            failed = GetLastError();
            error = ErrorText(failed);
            return false;
        }
        if (read == 0) break;
        out.append(buffer, read);
    }
    bytes = std::move(out);
    return true;
}

}  // namespace

FileReplaceResult ReplaceFileText(const fs::path& target, std::string_view text) {
    return ReplaceFileBytes(target, WithCrLf(text));
}

// Windows files carry no permission bits of ours: `permissionsFrom` has nothing to give.
FileReplaceResult ReplaceFileBytes(const fs::path& linkOrTarget, std::string_view bytes, const fs::path&) {
    fs::path target;
    if (FileReplaceResult link = ResolveLink(linkOrTarget, target); !link) return link;
    // The rename would replace a read-only file: ask first whether the target
    // itself may be written, without touching its content. A file held
    // without sharing its writing is waited out; a read-only one fails at once.
    {
        HANDLE raw = INVALID_HANDLE_VALUE;
        DWORD error = ERROR_SUCCESS;
        const bool writable = WaitOutHold(HeldAgainstOpening, error, [&](DWORD& failed) {
            raw = CreateFileW(target.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (raw != INVALID_HANDLE_VALUE) return true;
            failed = GetLastError();
            return failed == ERROR_FILE_NOT_FOUND;
        });
        Handle probe(raw);
        if (!writable) return {FileReplaceStep::Open, target, ErrorText(error)};
        if (probe.valid() && GetFileType(probe.get()) != FILE_TYPE_DISK)
            return {FileReplaceStep::Open, target, "not a regular file"};
    }

    fs::path temp;
    if (FileReplaceResult written = WriteTemporary(target, bytes, temp); !written) return written;
    DWORD error = 0;
    if (!Move(temp, target, MOVEFILE_REPLACE_EXISTING, error)) {
        DeleteFileW(temp.c_str());
        return {FileReplaceStep::Rename, target, ErrorText(error)};
    }
    return {};
}

FileReplaceResult CreateFileBytes(const fs::path& target, std::string_view bytes, const fs::path&) {
    fs::path temp;
    if (FileReplaceResult written = WriteTemporary(target, bytes, temp); !written) return written;
    DWORD error = 0;
    if (!Move(temp, target, 0, error)) {
        DeleteFileW(temp.c_str());
        const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        return {taken ? FileReplaceStep::Exists : FileReplaceStep::Rename, target, ErrorText(error)};
    }
    return {};
}

FileReplaceResult MoveToFreeName(const fs::path& from, const fs::path& to) {
    DWORD error = 0;
    if (!Move(from, to, 0, error)) {
        const bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        return {taken ? FileReplaceStep::Exists : FileReplaceStep::Rename, to, ErrorText(error)};
    }
    return {};
}

bool ReadRegularFile(const fs::path& path, std::string& bytes, std::string& error) {
    DWORD failed = ERROR_SUCCESS;
    return WaitOutHold(HeldAgainstOpening, failed,
                       [&](DWORD& lastFailed) { return ReadOnce(path, bytes, error, lastFailed); });
}
