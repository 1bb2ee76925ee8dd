#pragma once
// Replaces a file's whole content so that a reader only ever finds the old
// text or the new one: the text goes to a temporary file beside the target,
// which is flushed, closed and then renamed over it. A crash, a full disk or
// a failed write leaves the old file as it was.
#include <filesystem>
#include <string>
#include <string_view>

enum class FileReplaceStep { Done, Open, Write, Rename };

struct FileReplaceResult {
    FileReplaceStep failedAt = FileReplaceStep::Done;
    std::string detail;  // why, when known; never the content
    explicit operator bool() const { return failedAt == FileReplaceStep::Done; }
};

// Written in text mode (CR LF line ends on Windows). An existing target that
// cannot be written (read-only) fails at Open and stays untouched, as would an
// in-place write; the temporary file never outlives a failure.
FileReplaceResult ReplaceFileText(const std::filesystem::path& target, std::string_view text);

// The temporary file ReplaceFileText writes for `target`.
std::filesystem::path ReplacementPath(const std::filesystem::path& target);
