#pragma once
// The HTTP server of the login's loopback redirect. Browsers keep connections
// open and a local program may send slowly or endlessly: here every
// connection carries one request and is then closed, reads and writes give
// up after a second, large bodies are refused unread, and a stop also ends
// the connections still open, so stopping never waits on a client.
#include <atomic>
#include <cstddef>

#include <httplib.h>

class LoopbackServer : public httplib::Server {
public:
    static constexpr int kSocketTimeoutMs = 1000;
    static constexpr std::size_t kMaxBodyBytes = 64 * 1024;

    LoopbackServer();

    // Before each listen: connections are served again.
    void ServeConnections() { dropping_ = false; }
    // Open connections give up within moments (a reply being written still
    // goes out); connections accepted from now on are closed unserved, until
    // the next ServeConnections.
    void DropConnections() { dropping_ = true; }

private:
    bool process_and_close_socket(socket_t sock) override;

    std::atomic<bool> dropping_{false};
};
