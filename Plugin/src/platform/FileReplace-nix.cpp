#include "FileReplace.h"
#include "platform/PosixFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryAttempts = 8;

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// The folder entry of the rename reaches the disk; file systems that cannot
// flush a folder say so with EINVAL, and there is nothing more to do there.
bool SyncFolder(const fs::path& folder, std::string& detail) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)) {
        detail = ErrnoText(errno);
        return false;
    }
    return true;
}

FileReplaceResult SyncFolderOf(const fs::path& file) {
    std::string detail;
    if (!SyncFolder(FolderOf(file), detail)) return {FileReplaceStep::SyncFolder, FolderOf(file), detail};
    return {};
}

// A link at `target` is followed to the file it leads to, so that the rename
// replaces that file and the link stays. Anything else is its own target.
FileReplaceResult ResolveLink(const fs::path& target, fs::path& resolved) {
    resolved = target;
    struct stat link {};
    if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(target.c_str(), nullptr), &std::free);
    if (!real) return {FileReplaceStep::Link, target, "the link leads to nothing usable: " + ErrnoText(errno)};
    resolved = real.get();
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return {FileReplaceStep::Link, target, ErrnoText(errno)};
    if (!S_ISREG(info.st_mode))
        return {FileReplaceStep::Link, target, "the link leads to " + resolved.string() + ", which is not a regular file"};
    return {};
}

// A new temporary file beside `target` holding the bytes, flushed and closed.
// On failure nothing of it is left.
FileReplaceResult WriteTemporary(const fs::path& target, std::string_view bytes, mode_t mode, bool keepMode,
                                 fs::path& temp) {
    int raw = -1;
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        temp = FreshTemporaryPath(target);
        raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (raw >= 0 || errno != EEXIST) break;
    }
    // Named after the file it was to become: the temporary's name tells a user nothing.
    if (raw < 0) return {FileReplaceStep::Open, target, ErrnoText(errno)};
    FileDescriptor out(raw);

    FileReplaceResult result;
    // The umask narrowed the mode at creation; the old file's bits are restored exactly.
    if (keepMode && ::fchmod(out.get(), mode) != 0)
        result = {FileReplaceStep::Write, temp, "cannot set its permissions: " + ErrnoText(errno)};
    if (result && !WriteAll(out.get(), bytes.data(), bytes.size()))
        result = {FileReplaceStep::Write, temp, ErrnoText(errno)};
    if (result && ::fsync(out.get()) != 0)
        result = {FileReplaceStep::Write, temp, "flushing to the disk failed: " + ErrnoText(errno)};
    if (!out.Close() && result) result = {FileReplaceStep::Write, temp, "closing failed: " + ErrnoText(errno)};
    if (!result) ::unlink(temp.c_str());
    return result;
}

// Takes `permissionsFrom`'s bits when one is given.
FileReplaceResult ModeOf(const fs::path& permissionsFrom, mode_t& mode, bool& keepMode) {
    if (permissionsFrom.empty()) return {};
    struct stat info {};
    if (::stat(permissionsFrom.c_str(), &info) != 0) return {FileReplaceStep::Open, permissionsFrom, ErrnoText(errno)};
    mode = info.st_mode & 07777;
    keepMode = true;
    return {};
}

// rename without replacing: EEXIST when `to` is taken. File systems without
// the flag get a hard link and the old name's removal instead.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

}  // namespace

FileReplaceResult ReplaceFileText(const fs::path& target, std::string_view text) {
    return ReplaceFileBytes(target, text);
}

FileReplaceResult ReplaceFileBytes(const fs::path& linkOrTarget, std::string_view bytes,
                                   const fs::path& permissionsFrom) {
    fs::path target;
    if (FileReplaceResult link = ResolveLink(linkOrTarget, target); !link) return link;

    // The rename would replace a read-only file: ask first whether the target
    // itself may be written, without touching its content. Never blocks on a
    // FIFO (no reader: ENXIO).
    mode_t mode = 0666;  // narrowed by the umask for a new file
    bool keepMode = false;
    {
        FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC));
        if (probe.get() < 0 && errno != ENOENT) return {FileReplaceStep::Open, target, ErrnoText(errno)};
        struct stat info {};
        if (probe.get() >= 0) {
            if (::fstat(probe.get(), &info) != 0) return {FileReplaceStep::Open, target, ErrnoText(errno)};
            if (!S_ISREG(info.st_mode)) return {FileReplaceStep::Open, target, "not a regular file"};
            mode = info.st_mode & 07777;
            keepMode = true;
        }
    }
    if (FileReplaceResult from = ModeOf(permissionsFrom, mode, keepMode); !from) return from;

    fs::path temp;
    if (FileReplaceResult written = WriteTemporary(target, bytes, mode, keepMode, temp); !written) return written;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        FileReplaceResult failed{FileReplaceStep::Rename, target, ErrnoText(errno)};
        ::unlink(temp.c_str());
        return failed;
    }
    return SyncFolderOf(target);
}

FileReplaceResult CreateFileBytes(const fs::path& target, std::string_view bytes, const fs::path& permissionsFrom) {
    mode_t mode = 0666;
    bool keepMode = false;
    if (FileReplaceResult from = ModeOf(permissionsFrom, mode, keepMode); !from) return from;
    fs::path temp;
    if (FileReplaceResult written = WriteTemporary(target, bytes, mode, keepMode, temp); !written) return written;
    if (RenameNoReplace(temp, target) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        if (error == EEXIST) return {FileReplaceStep::Exists, target, ErrnoText(error)};
        return {FileReplaceStep::Rename, target, ErrnoText(error)};
    }
    return SyncFolderOf(target);
}

FileReplaceResult MoveToFreeName(const fs::path& from, const fs::path& to) {
    if (RenameNoReplace(from, to) != 0) {
        const int error = errno;
        return {error == EEXIST ? FileReplaceStep::Exists : FileReplaceStep::Rename, to, ErrnoText(error)};
    }
    return SyncFolderOf(to);
}

bool ReadRegularFile(const fs::path& path, std::string& bytes, std::string& error) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        error = ErrnoText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
        return false;
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = ErrnoText(errno);
            return false;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    bytes = std::move(out);
    return true;
}
