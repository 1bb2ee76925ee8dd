#pragma once
// Replaces a file's whole content so that a reader, or the disk after a power
// cut, only ever holds the old text or the new one: the text goes to a fresh
// temporary file of our own beside the target, is flushed to the disk and
// closed, renamed over the target, and then the folder entry is flushed too.
// A failed step leaves the old file as it was and removes the temporary file.
// A target that is a symbolic link stays one: the file it leads to is
// replaced, in that file's own folder.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

// SyncFolder: the new content is in place; only the flush of the folder entry
// failed. Exists: the name asked for is taken (CreateFileBytes, MoveToFreeName).
enum class FileReplaceStep { Done, Open, Link, Write, Rename, Exists, SyncFolder };

struct FileReplaceResult {
    FileReplaceStep failedAt = FileReplaceStep::Done;
    std::filesystem::path failedPath;  // the file (or folder) the step failed on
    std::string detail;                // why, when known; never the content
    explicit operator bool() const { return failedAt == FileReplaceStep::Done; }
};

// Text mode: CR LF line ends on Windows. An existing target that cannot be
// written (read-only, not a regular file) fails at Open and stays untouched;
// a link that leads to nothing or to no regular file fails at Link. The new
// file keeps the old one's permission bits.
FileReplaceResult ReplaceFileText(const std::filesystem::path& target, std::string_view text);
// The bytes as they are. With `permissionsFrom` the new file takes that
// file's permission bits instead of the old target's.
FileReplaceResult ReplaceFileBytes(const std::filesystem::path& target, std::string_view bytes,
                                   const std::filesystem::path& permissionsFrom = {});
// Writes a new file the same way, but never over anything: when something
// already holds `target` (a file, a folder, a link) it fails at Exists and
// what is there stays as it was.
FileReplaceResult CreateFileBytes(const std::filesystem::path& target, std::string_view bytes,
                                  const std::filesystem::path& permissionsFrom);
// Renames `from` to `to` only while nothing holds `to`; Exists otherwise.
FileReplaceResult MoveToFreeName(const std::filesystem::path& from, const std::filesystem::path& to);

// Reads a whole regular file without ever waiting on it (a FIFO or a device at
// the path is refused, not opened for blocking reads). False with a reason.
bool ReadRegularFile(const std::filesystem::path& path, std::string& bytes, std::string& error);

// A name beside `target` that no earlier run left behind: the target's name,
// ".", 16 hex digits and ".tmp".
std::filesystem::path FreshTemporaryPath(const std::filesystem::path& target);
// The name of the file that `name` is such a name for; empty when it is none.
std::filesystem::path TemporaryTargetName(const std::filesystem::path& name);
// Removes the regular files in `folder` with such names, for files whose
// names `ofFile` accepts, that were last written before `before`: what
// interrupted replaces left. A newer one may be another process's replace
// under way. Failures are left alone.
void RemoveStaleTemporaries(const std::filesystem::path& folder,
                            const std::function<bool(const std::filesystem::path& fileName)>& ofFile,
                            std::chrono::system_clock::time_point before);
