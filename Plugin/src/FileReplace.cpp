#include "FileReplace.h"

#include <cstdint>
#include <random>
#include <system_error>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTemporaryHexDigits = 16;

// As FreshTemporaryPath writes them: lower case only.
template <typename Char>
bool IsHexDigit(Char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

}  // namespace

fs::path FreshTemporaryPath(const fs::path& target) {
    // Seeded once per process from the system; a collision is refused by the
    // exclusive create and a new name drawn.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    fs::path temp = target;
    temp += fmt::format(".{:016x}.tmp", generator());
    return temp;
}

// Compared in the native form: a name that has no 8-bit form is still seen.
fs::path TemporaryTargetName(const fs::path& name) {
    using View = std::basic_string_view<fs::path::value_type>;
    const View n = name.native();
    constexpr fs::path::value_type suffix[] = {'.', 't', 'm', 'p', 0};
    const View tmp(suffix);
    const std::size_t tail = 1 + kTemporaryHexDigits + tmp.size();
    if (n.size() <= tail || n[n.size() - tail] != '.' || !n.ends_with(tmp)) return {};
    for (auto c : n.substr(n.size() - tail + 1, kTemporaryHexDigits))
        if (!IsHexDigit(c)) return {};
    return fs::path(n.substr(0, n.size() - tail));
}

void RemoveStaleTemporaries(const fs::path& folder, const std::function<bool(const fs::path&)>& ofFile,
                            std::chrono::system_clock::time_point before) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        const fs::path of = TemporaryTargetName(path.filename());
        if (of.empty() || !ofFile(of)) continue;
        // Not followed: a link or a folder of that name is not ours to remove.
        std::error_code entry;
        if (!it->is_regular_file(entry) || it->is_symlink(entry)) continue;
        const fs::file_time_type written = it->last_write_time(entry);
        if (entry || std::chrono::file_clock::to_sys(written) >= before) continue;
        fs::remove(path, entry);
    }
}
