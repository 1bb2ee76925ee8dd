#pragma once
// A test's own client on a thread of its own (a raw connection, a browser
// stand-in), which the test waits for with a deadline, never for ever.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

// Longer than any client of the tests goes on by itself, and short of CTest's
// limit even for several clients in one case.
inline constexpr auto kClientLimit = std::chrono::seconds(15);

class ClientThread {
public:
    // `release` makes `body` return when it is past its deadline, e.g. by
    // shutting its socket down.
    ClientThread(std::string name, std::function<void()> body, std::function<void()> release = {})
        : name_(std::move(name)), release_(std::move(release)), ended_(done_.get_future()),
          thread_([this, body = std::move(body)] {
              body();
              done_.set_value();
          }) {}
    ~ClientThread() { Join(); }
    ClientThread(const ClientThread&) = delete;
    ClientThread& operator=(const ClientThread&) = delete;

    // False, with a failure naming the client, when it has not ended within
    // `limit`: it is released and then joined all the same. One that the
    // release does not end within `limit` either ends the test program with
    // its own message: its thread may still use the case's objects, so it
    // can neither be left behind nor waited for.
    bool Join(std::chrono::milliseconds limit = kClientLimit) {
        if (!thread_.joinable()) return true;
        const bool ended = ended_.wait_for(limit) == std::future_status::ready;
        if (!ended) {
            ADD_FAILURE() << "the client \"" << name_ << "\" still runs after " << limit.count()
                          << " ms; it is released and joined";
            if (release_) release_();
            if (ended_.wait_for(limit) != std::future_status::ready) {
                std::fprintf(stderr, "the client \"%s\" still runs %lld ms after its release; the test program ends\n",
                             name_.c_str(), static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
        thread_.join();
        return ended;
    }

private:
    std::string name_;
    std::function<void()> release_;
    std::promise<void> done_;
    std::future<void> ended_;
    std::thread thread_;
};
