#pragma once
// The HTTP server of the login's loopback redirect. Any local program can
// connect while it listens, send slowly or endlessly: here every connection
// has a thread of its own (up to a limit), so slow clients hold only theirs;
// its request head must come within two seconds of the connection's start
// and within 16 KiB, else it gets a 400 and is closed unread; every
// connection carries one request and is then closed, reads and writes give
// up after a second, no body is read, and a stop also ends the
// connections still open, so stopping never waits on a client.
#include <atomic>
#include <cstddef>
#include <string>

#include <httplib.h>

class LoopbackServer : public httplib::Server {
public:
    static constexpr int kSocketTimeoutMs = 1000;
    static constexpr int kRequestHeadMs = 2000;
    // A browser's redirect has a few hundred bytes in some twenty lines; the
    // line limit bounds what the parsed headers cost.
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;
    static constexpr std::size_t kMaxHeadLines = 100;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;
    // Connections beyond it wait for a thread.
    static constexpr std::size_t kMaxConnectionThreads = 64;

    LoopbackServer();

    // The library's bind, with a longer queue of connections to accept. It
    // also fails when the platform would not give the port to this server
    // alone: another program could then share it.
    bool bind_to_port(const std::string& host, int port, int socket_flags = 0);

    // Before each listen: connections are served again.
    void ServeConnections() { dropping_ = false; }
    // Open connections give up within moments (a reply being written still
    // goes out); connections accepted from now on are closed unserved, until
    // the next ServeConnections.
    void DropConnections() { dropping_ = true; }

private:
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<bool> dropping_{false};
    // Set by the listening socket's options, on the thread that binds.
    bool portHeldAlone_ = false;
};
