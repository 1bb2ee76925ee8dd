#pragma once
// Replaces a file's whole content so that a reader, or the disk after a power
// cut, only ever holds the old text or the new one: the text goes to a fresh
// temporary file of our own beside the target, is flushed to the disk and
// closed, renamed over the target, and then the folder entry is flushed too.
// A failed step leaves the old file as it was and removes the temporary file.
#include <filesystem>
#include <string>
#include <string_view>

enum class FileReplaceStep { Done, Open, Write, Rename, SyncFolder };

struct FileReplaceResult {
    FileReplaceStep failedAt = FileReplaceStep::Done;
    std::filesystem::path failedPath;  // the file (or folder) the step failed on
    std::string detail;                // why, when known; never the content
    explicit operator bool() const { return failedAt == FileReplaceStep::Done; }
};

// Text mode: CR LF line ends on Windows. An existing target that cannot be
// written (read-only, not a regular file) fails at Open and stays untouched;
// the new file keeps the old one's permission bits.
FileReplaceResult ReplaceFileText(const std::filesystem::path& target, std::string_view text);
// The bytes as they are. With `permissionsFrom` the new file takes that
// file's permission bits instead of the old target's.
FileReplaceResult ReplaceFileBytes(const std::filesystem::path& target, std::string_view bytes,
                                   const std::filesystem::path& permissionsFrom = {});

// Reads a whole regular file without ever waiting on it (a FIFO or a device at
// the path is refused, not opened for blocking reads). False with a reason.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

// A name beside `target` that no earlier run left behind: the target's name,
// ".", random hex and ".tmp".
std::filesystem::path FreshTemporaryPath(const std::filesystem::path& target);
