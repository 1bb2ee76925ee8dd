#include "FileReplace.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

fs::path ReplacementPath(const fs::path& target) {
    fs::path temp = target;
    temp += ".tmp";
    return temp;
}

FileReplaceResult ReplaceFileText(const fs::path& target, std::string_view text) {
    std::error_code ec;
    // The rename would replace a read-only file: ask first whether the target
    // itself may be written, without touching its content.
    if (fs::exists(target, ec)) {
        std::ofstream probe(target, std::ios::out | std::ios::app);
        if (!probe) return {FileReplaceStep::Open, "the file cannot be written"};
    }

    const fs::path temp = ReplacementPath(target);
    FileReplaceResult result;
    {
        std::ofstream out(temp, std::ios::out | std::ios::trunc);
        if (!out) return {FileReplaceStep::Open, "the temporary file cannot be created"};
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) result = {FileReplaceStep::Write, "writing the temporary file failed"};
        out.close();
        if (result && out.fail()) result = {FileReplaceStep::Write, "closing the temporary file failed"};
    }
    if (result) {
        fs::rename(temp, target, ec);
        if (ec) result = {FileReplaceStep::Rename, ec.message()};
    }
    if (!result) fs::remove(temp, ec);
    return result;
}
