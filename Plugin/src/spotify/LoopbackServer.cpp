#include "LoopbackServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/LoopbackSocket.h"

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// How often a wait on a connection looks whether the server is being stopped.
// Waking a waiting thread through the socket itself (a shutdown) is not
// prompt everywhere.
constexpr int kWaitSliceMs = 25;

// When the connection that this thread serves was accepted. The library hands
// a connection over as a job that only names its socket; the task queue below
// sets this before it runs the job.
thread_local SteadyTime tAcceptedAt;

int MsUntil(SteadyTime deadline) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// The IPv4 address of this end (`peer` false) or of the other end; the
// library's header brings the socket calls of either platform.
void SocketAddress(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    const int got = peer ? ::getpeername(sock, raw, &length) : ::getsockname(sock, raw, &length);
    ip.clear();
    port = 0;
    if (got != 0 || address.sin_family != AF_INET) return;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) ip = text;
    port = ntohs(address.sin_port);
}

// Waits like WaitForSocket, in slices, giving up early when `dropping` is set
// and the socket is not ready. A wait of 0 still looks once.
int WaitUnlessDropped(socket_t sock, SocketWait what, int timeoutMs, const std::atomic<bool>& dropping) {
    int waited = 0;
    do {
        const int slice = std::min(kWaitSliceMs, timeoutMs - waited);
        const int ready = WaitForSocket(sock, what, slice);
        if (ready != 0) return ready;
        if (dropping) return -1;
        waited += slice;
    } while (waited < timeoutMs);
    return 0;
}

// A thread for each connection, up to the server's limit, so that slow
// clients hold only their own. Beyond it connections wait their turn with
// their time counting from their accept: a queue of stale slow clients is
// closed at once, while a waiting redirect, already sent, is still served.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    ~ConnectionThreads() override { shutdown(); }

    void enqueue(std::function<void()> run) override {
        std::unique_lock lock(mutex_);
        jobs_.push_back({std::chrono::steady_clock::now(), std::move(run)});
        if (jobs_.size() > idle_ && threads_.size() < LoopbackServer::kMaxConnectionThreads) {
            try {
                threads_.emplace_back([this] { Work(); });
                return;
            } catch (const std::system_error&) {
                // No thread to be had: an existing one takes the job, or,
                // with none, the listen thread serves it itself.
                if (threads_.empty()) {
                    Job job = std::move(jobs_.back());
                    jobs_.pop_back();
                    lock.unlock();
                    Run(job);
                    return;
                }
            }
        }
        lock.unlock();
        ready_.notify_one();
    }

    // The listen loop has ended: the jobs still queued run, then the threads end.
    void shutdown() override {
        {
            std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

private:
    struct Job {
        SteadyTime accepted;
        std::function<void()> run;
    };

    static void Run(Job& job) {
        tAcceptedAt = job.accepted;
        job.run();
    }

    void Work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
            --idle_;
            if (jobs_.empty()) return;
            Job job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            Run(job);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// The library's socket stream is not part of its interface: this one reads
// through a small buffer and gives up when the server stops. Reads wait a
// second at most, and none waits past the head's deadline (what has arrived
// by then is still read). The library reads nothing but the request head
// here (no body is read), so the limits on what is handed out are
// the limits of the head.
class LoopbackStream final : public httplib::Stream {
public:
    LoopbackStream(socket_t sock, SteadyTime headDeadline, const std::atomic<bool>& dropping)
        : sock_(sock), headDeadline_(headDeadline), dropping_(dropping) {}

    // The head came too slowly, was too large, or the server stops.
    bool GaveUp() const { return gaveUp_; }

    bool is_readable() const override {
        if (offset_ < filled_) return true;
        const int waitMs = std::min(LoopbackServer::kSocketTimeoutMs, MsUntil(headDeadline_));
        return !dropping_ && WaitUnlessDropped(sock_, SocketWait::Read, waitMs, dropping_) > 0;
    }
    bool is_writable() const override {
        return WaitUnlessDropped(sock_, SocketWait::Write, LoopbackServer::kSocketTimeoutMs, dropping_) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (handed_ >= LoopbackServer::kMaxHeadBytes || lines_ >= LoopbackServer::kMaxHeadLines) return GiveUp();
        if (offset_ == filled_) {
            if (!is_readable()) return GiveUp();
            const ssize_t n = ReceiveFromSocket(sock_, buffer_, sizeof buffer_);
            if (n <= 0) return n;
            offset_ = 0;
            filled_ = static_cast<size_t>(n);
        }
        const size_t n = std::min({size, filled_ - offset_, LoopbackServer::kMaxHeadBytes - handed_});
        std::memcpy(ptr, buffer_ + offset_, n);
        lines_ += static_cast<size_t>(std::count(ptr, ptr + n, '\n'));
        offset_ += n;
        handed_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return SendToSocket(sock_, ptr, size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { SocketAddress(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { SocketAddress(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // The end of the stream, so the library answers what it has read (a
    // 400, or a 414 for an endless first line); while stopping, a failure.
    ssize_t GiveUp() {
        gaveUp_ = true;
        return dropping_ ? -1 : 0;
    }

    socket_t sock_;
    SteadyTime headDeadline_;
    const std::atomic<bool>& dropping_;
    char buffer_[4096];
    size_t offset_ = 0;
    size_t filled_ = 0;
    size_t handed_ = 0;
    size_t lines_ = 0;
    bool gaveUp_ = false;
};

// After the reply the client is given a moment to close first, as a browser
// does on "Connection: close", so that the closed connection waits out its
// TIME_WAIT on the client's port rather than on ours (an exclusive bind of the
// port cannot pass one). Whatever it still sends is dropped: 64 KiB and a
// second at most.
void LetTheClientCloseFirst(socket_t sock, const std::atomic<bool>& dropping) {
    const SteadyTime deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(LoopbackServer::kSocketTimeoutMs);
    char discard[4096];
    for (std::size_t dropped = 0; dropped < LoopbackServer::kMaxBodyBytes; dropped += sizeof discard) {
        if (WaitUnlessDropped(sock, SocketWait::Read, MsUntil(deadline), dropping) <= 0) return;
        if (ReceiveFromSocket(sock, discard, sizeof discard) <= 0) return;
    }
}

// Refuses, before any body is read, what no browser's redirect sends: another
// method than GET (HEAD included) and a body over the limit.
httplib::Server::HandlerResponse RefuseOddRequests(const httplib::Request& request, httplib::Response& response) {
    if (request.method != "GET") {
        response.status = 405;
        response.set_header("Allow", "GET");
        return httplib::Server::HandlerResponse::Handled;
    }
    const bool chunked = request.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
    if (chunked || request.get_header_value<std::uint64_t>("Content-Length") > LoopbackServer::kMaxBodyBytes) {
        response.status = 413;
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

LoopbackServer::LoopbackServer() {
    new_task_queue = [] { return new ConnectionThreads; };
    set_keep_alive_max_count(1);
    set_read_timeout(std::chrono::milliseconds(kSocketTimeoutMs));
    set_write_timeout(std::chrono::milliseconds(kSocketTimeoutMs));
    set_payload_max_length(kMaxBodyBytes);
    set_socket_options([this](socket_t sock) { portHeldAlone_ = SetExclusiveListenOptions(sock); });
    set_pre_routing_handler(RefuseOddRequests);
}

bool LoopbackServer::bind_to_port(const std::string& host, int port, int socket_flags) {
    portHeldAlone_ = false;
    if (!httplib::Server::bind_to_port(host, port, socket_flags)) return false;
    if (!portHeldAlone_) {
        CloseSocket(svr_sock_.exchange(INVALID_SOCKET));
        return false;
    }
    WidenListenQueue(svr_sock_);
    return true;
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    if (!dropping_) {
        LoopbackStream stream(sock, tAcceptedAt + std::chrono::milliseconds(kRequestHeadMs), dropping_);
        bool clientClosed = false;
        // One request per connection: the reply says "Connection: close".
        ok = process_request(stream, true, clientClosed, nullptr);
        // A client refused for its head is not read any further.
        if (ok && !stream.GaveUp()) LetTheClientCloseFirst(sock, dropping_);
    }
    ShutdownSocket(sock);
    CloseSocket(sock);
    return ok;
}
