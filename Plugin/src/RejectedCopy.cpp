/*
 * Builds and recognises the names a rejected settings file is kept under: the plain ".rejected"
 * name, then one with the system clock's time appended, then that time with an attempt number.
 * IsRejectedCopyName accepts exactly the forms RejectedCopyPath makes for attempts below
 * kRejectedCopyNames, so the load can find what a copy left.
 */
#include "RejectedCopy.h"

#include <chrono>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "Clock.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
// The time as RejectedCopyPath writes it; "#" stands for a digit.
constexpr std::string_view kStampPattern = ".########-######";

}  // namespace

fs::path RejectedCopyPath(const fs::path& file, int attempt) {
    fs::path kept = file;
    kept += ".rejected";
    if (attempt == 0) return kept;
    using namespace std::chrono;
    // Ticks are 1/10,000,000 s; the division drops the fraction, so the name has whole seconds.
    const sys_seconds now{seconds{SystemNowTicks() / kTicksPerSecond}};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    // The time since midnight of that day, split into hours, minutes and seconds.
    const hh_mm_ss time{now - day};
    kept += fmt::format(".{:04}{:02}{:02}-{:02}{:02}{:02}", static_cast<int>(date.year()),
                        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                        time.minutes().count(), time.seconds().count());
    // Attempt 1 has only the time, so two copies in one second need attempt 2 and on, e.g. "-3"
    // for attempt 3.
    if (attempt > 1) kept += fmt::format("-{}", attempt);
    return kept;
}

// Compared in the native form: a name that has no 8-bit form is still seen.
bool IsRejectedCopyName(const fs::path& name, const fs::path& fileName) {
    using View = std::basic_string_view<fs::path::value_type>;
    fs::path plain = fileName;
    plain += ".rejected";
    const View n = name.native(), p = plain.native();
    if (!n.starts_with(p)) return false;
    View rest = n.substr(p.size());
    if (rest.empty()) return true;
    // Each '#' needs a digit and other characters must match; the digits are not checked as a real
    // date.
    if (rest.size() < kStampPattern.size()) return false;
    for (std::size_t i = 0; i < kStampPattern.size(); ++i) {
        const bool digit = rest[i] >= '0' && rest[i] <= '9';
        if (kStampPattern[i] == '#' ? !digit : rest[i] != static_cast<fs::path::value_type>(kStampPattern[i]))
            return false;
    }
    rest.remove_prefix(kStampPattern.size());
    if (rest.empty()) return true;
    // Attempts 2 to kRejectedCopyNames - 1, the same numbers RejectedCopyPath gives a suffix.
    for (int attempt = 2; attempt < kRejectedCopyNames; ++attempt)
        if (rest == fs::path(fmt::format("-{}", attempt)).native()) return true;
    return false;
}
