/*
 * Runs one background writer. Submit stores the newest snapshot with an increasing ticket. Run
 * takes that snapshot, writes it outside the lock and then marks its ticket done. Waiters block
 * until done_ reaches their ticket. Stop sets stopping_, but Run still writes anything pending
 * before it returns.
 */
#include "SettingsWriterThread.h"

#include <utility>

#include "SettingsFileWriter.h"

SettingsWriterThread::~SettingsWriterThread() { Stop(); }

std::uint64_t SettingsWriterThread::Submit(SettingsSnapshot snapshot) {
    std::scoped_lock life(lifeMutex_);
    // Started first: a snapshot no thread will write is never handed out a ticket.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    std::uint64_t ticket;
    {
        std::scoped_lock lock(mutex_);
        pending_ = std::move(snapshot);
        // Tickets start at 1, so 0 is never a ticket.
        ticket = ++submitted_;
    }
    wake_.notify_one();
    return ticket;
}

void SettingsWriterThread::WaitUntilWritten(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    handled_.wait(lock, [&] { return done_ >= ticket; });
}

void SettingsWriterThread::WaitUntilIdle() {
    std::unique_lock lock(mutex_);
    handled_.wait(lock, [&] { return done_ >= submitted_; });
}

void SettingsWriterThread::Stop() {
    std::scoped_lock life(lifeMutex_);
    if (!thread_.joinable()) return;
    {
        std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // Resetting the thread makes the joinable check in Submit start a fresh one.
    thread_ = std::thread();
    std::scoped_lock lock(mutex_);
    // Cleared so that a thread started later does not exit at once.
    stopping_ = false;
}

void SettingsWriterThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return pending_.has_value() || stopping_; });
        if (!pending_) return;
        SettingsSnapshot snapshot = std::move(*pending_);
        pending_.reset();
        // Snapshots that were replaced had smaller tickets, so marking submitted_ as done covers
        // them too.
        const std::uint64_t ticket = submitted_;
        lock.unlock();
        WriteSettingsFile(snapshot, state_);
        lock.lock();
        done_ = ticket;
        handled_.notify_all();
    }
}
