#include "LoopbackServer.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/LoopbackSocket.h"

namespace {

// How often a wait on a connection looks whether the server is being stopped.
// Waking a waiting thread through the socket itself (a shutdown) is not
// prompt everywhere.
constexpr int kWaitSliceMs = 25;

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
// and the socket is not ready.
int WaitUnlessDropped(socket_t sock, SocketWait what, int timeoutMs, const std::atomic<bool>& dropping) {
    for (int waited = 0; waited < timeoutMs; waited += kWaitSliceMs) {
        const int ready = WaitForSocket(sock, what, kWaitSliceMs);
        if (ready != 0) return ready;
        if (dropping) return -1;
    }
    return 0;
}

// The library's socket stream is not part of its interface: this one reads
// through a small buffer, with the server's time-outs, and gives up when the
// server stops.
class LoopbackStream final : public httplib::Stream {
public:
    LoopbackStream(socket_t sock, const std::atomic<bool>& dropping) : sock_(sock), dropping_(dropping) {}

    bool is_readable() const override {
        return !dropping_ &&
               WaitUnlessDropped(sock_, SocketWait::Read, LoopbackServer::kSocketTimeoutMs, dropping_) > 0;
    }
    bool is_writable() const override {
        return WaitUnlessDropped(sock_, SocketWait::Write, LoopbackServer::kSocketTimeoutMs, dropping_) > 0;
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
    const std::atomic<bool>& dropping_;
    char buffer_[4096];
    size_t offset_ = 0;
    size_t filled_ = 0;
};

// After the reply the client is given a moment to close first, as a browser
// does on "Connection: close", so that the closed connection waits out its
// TIME_WAIT on the client's port rather than on ours (an exclusive bind of the
// port cannot pass one). Whatever it still sends is dropped, 64 KiB at most.
void LetTheClientCloseFirst(socket_t sock, const std::atomic<bool>& dropping) {
    char discard[4096];
    for (std::size_t dropped = 0; dropped < LoopbackServer::kMaxBodyBytes; dropped += sizeof discard) {
        if (WaitUnlessDropped(sock, SocketWait::Read, LoopbackServer::kSocketTimeoutMs, dropping) <= 0) return;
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
    set_keep_alive_max_count(1);
    set_read_timeout(std::chrono::milliseconds(kSocketTimeoutMs));
    set_write_timeout(std::chrono::milliseconds(kSocketTimeoutMs));
    set_payload_max_length(kMaxBodyBytes);
    set_socket_options(SetExclusiveListenOptions);
    set_pre_routing_handler(RefuseOddRequests);
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    if (!dropping_) {
        LoopbackStream stream(sock, dropping_);
        bool clientClosed = false;
        // One request per connection: the reply says "Connection: close".
        ok = process_request(stream, true, clientClosed, nullptr);
        if (ok) LetTheClientCloseFirst(sock, dropping_);
    }
    ShutdownSocket(sock);
    CloseSocket(sock);
    return ok;
}
