/*
 * Keeps each thread started through StartPluginThread in one registry: a list of threads, each
 * paired with a flag the thread sets once its body has returned or thrown. Each start first joins
 * the threads whose flag is set, then appends the new one. JoinAll takes the whole list out under
 * the lock and joins outside it, so a running thread may still call Start; a thread started that
 * way lands in the emptied list, for a later JoinAll or the destructor.
 */
#include "PluginThreads.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class ThreadRegistry {
public:
    // Built on first use, so destroyed before the library's earlier statics
    // (the console, the clock) that the threads may still use.
    static ThreadRegistry& Instance() {
        static ThreadRegistry registry;
        return registry;
    }

    ~ThreadRegistry() { JoinAll(); }

    void Start(std::function<void()> body) {
        // Shared by the entry and its thread; setting it is the thread's last step, so a true flag
        // means the join returns soon.
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::list<Entry> done;
        std::scoped_lock lock(mutex_);
        // Threads that have finished are joined here, so the list stays short.
        for (auto it = threads_.begin(); it != threads_.end();) {
            // Taken before the splice, which moves the node out of threads_ and leaves `it`
            // pointing into `done`.
            auto next = std::next(it);
            if (it->finished->load()) done.splice(done.end(), threads_, it);
            it = next;
        }
        // These threads have set their flag, so joining them under the lock waits only for their
        // exit.
        for (Entry& entry : done) entry.thread.join();
        threads_.push_back(Entry{std::thread([body = std::move(body), finished] {
                                     try {
                                         body();
                                     } catch (...) {
                                     }
                                     finished->store(true);
                                 }),
                                 finished});
    }

    void JoinAll() {
        std::list<Entry> all;
        {
            std::scoped_lock lock(mutex_);
            // The lock is held only for the swap; each join happens without it.
            all.swap(threads_);
        }
        for (Entry& entry : all) entry.thread.join();
    }

private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mutex_;
    std::list<Entry> threads_;
};

}  // namespace

void StartPluginThread(std::function<void()> body) { ThreadRegistry::Instance().Start(std::move(body)); }

void JoinPluginThreads() { ThreadRegistry::Instance().JoinAll(); }
