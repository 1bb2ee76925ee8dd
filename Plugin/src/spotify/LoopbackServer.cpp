#include "LoopbackServer.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/LoopbackSocket.h"

namespace {

// The library's socket stream is not part of its interface: this one reads
// through a small buffer, with the server's time-outs.
class LoopbackStream final : public httplib::Stream {
public:
    explicit LoopbackStream(socket_t sock) : sock_(sock) {}

    bool is_readable() const override {
        return WaitForSocket(sock_, SocketWait::Read, LoopbackServer::kSocketTimeoutMs) > 0;
    }
    bool is_writable() const override {
        return WaitForSocket(sock_, SocketWait::Write, LoopbackServer::kSocketTimeoutMs) > 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (offset_ == filled_) {
            if (!is_readable()) return -1;
            const ssize_t n = ReceiveFromSocket(sock_, buffer_, sizeof buffer_);
            if (n <= 0) return n;
            offset_ = 0;
            filled_ = static_cast<size_t>(n);
        }
        const size_t n = size < filled_ - offset_ ? size : filled_ - offset_;
        std::memcpy(ptr, buffer_ + offset_, n);
        offset_ += n;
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
    socket_t sock_;
    char buffer_[4096];
    size_t offset_ = 0;
    size_t filled_ = 0;
};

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
    set_keep_alive_max_count(1);
    set_read_timeout(std::chrono::milliseconds(kSocketTimeoutMs));
    set_write_timeout(std::chrono::milliseconds(kSocketTimeoutMs));
    set_payload_max_length(kMaxBodyBytes);
    set_socket_options(SetExclusiveListenOptions);
    set_pre_routing_handler(RefuseOddRequests);
}

void LoopbackServer::ServeConnections() {
    std::scoped_lock lock(mutex_);
    dropping_ = false;
}

void LoopbackServer::DropConnections() {
    std::scoped_lock lock(mutex_);
    dropping_ = true;
    // Under the lock: a socket still in the set has not been closed, so its
    // number cannot belong to another file yet. Reading ends, so no client
    // holds its worker; a short reply being written (a login's last page)
    // still goes out.
    for (socket_t sock : open_) ShutdownSocketReading(sock);
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
    bool served = false;
    {
        std::scoped_lock lock(mutex_);
        if (!dropping_) served = open_.insert(sock).second;
    }
    bool ok = false;
    if (served) {
        LoopbackStream stream(sock);
        bool clientClosed = false;
        // One request per connection: the reply says "Connection: close".
        ok = process_request(stream, true, clientClosed, nullptr);
        std::scoped_lock lock(mutex_);
        open_.erase(sock);
    }
    ShutdownSocket(sock);
    CloseSocket(sock);
    return ok;
}
