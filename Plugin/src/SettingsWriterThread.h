#pragma once
// The one thread that writes LatestSave.json. Callers hand it a snapshot and
// go on; while a file is being written, newer snapshots replace each other, so
// a burst of changes ends in one more write of the latest. Tickets let a
// caller wait until its snapshot (or a later one) has been handled.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "SettingsSnapshot.h"

class SettingsWriterThread {
public:
    SettingsWriterThread() = default;
    // Writes what is still pending, then ends the thread.
    ~SettingsWriterThread();
    SettingsWriterThread(const SettingsWriterThread&) = delete;
    SettingsWriterThread& operator=(const SettingsWriterThread&) = delete;

    SettingsFileState& State() { return state_; }

    // Never waits on the disk; starts the thread when none runs. Throws only
    // when a thread cannot be started.
    std::uint64_t Submit(SettingsSnapshot snapshot);
    // Returns once the snapshot of `ticket`, or a later one, is written or has failed.
    void WaitUntilWritten(std::uint64_t ticket);
    void WaitUntilIdle();
    // Writes what is pending and joins the thread; a later Submit starts a new one.
    void Stop();

private:
    void Run();

    // Held by Submit and Stop: no thread is started while one is being joined.
    std::mutex lifeMutex_;
    std::thread thread_;
    // Always taken after lifeMutex_, and never by the writer while it writes.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable handled_;
    std::optional<SettingsSnapshot> pending_;
    std::uint64_t submitted_ = 0;
    std::uint64_t done_ = 0;
    bool stopping_ = false;
    SettingsFileState state_;
};
