/*
 * Writes each line and its newline under one lock, so concurrent PrintLine calls do not
 * interleave.
 */
#include "ConsoleOutput.h"

#include <cstdio>
#include <mutex>

void PrintLine(const std::string& line) {
    static std::mutex mutex;
    std::scoped_lock lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
