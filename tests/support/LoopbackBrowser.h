#pragma once
// Plays the browser's part against the plugin's loopback server on
// 127.0.0.1:5173, and waits (in real time, bounded) for the server's states.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

#include "WallLimits.h"

// How long a stop of the loopback server may take: 0.5 s, with room for the
// sanitizers and Wine, which slow everything down.
inline const std::chrono::milliseconds kStopLimit(SlowRun() ? 2000 : 500);

// Every send and receive of the tests' own clients gives up after this: a
// connection the server has reset must not hold one for ever (under Wine a
// blocking send is not woken by the reset).
inline constexpr int kClientSocketTimeoutMs = 5000;

inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline httplib::Result BrowserGet(const std::string& path) {
    httplib::Client client("127.0.0.1", 5173);
    client.set_connection_timeout(std::chrono::seconds(2));
    client.set_read_timeout(std::chrono::milliseconds(kClientSocketTimeoutMs));
    client.set_write_timeout(std::chrono::milliseconds(kClientSocketTimeoutMs));
    return client.Get(path);
}

// The page the browser shows for `path`, or "<no answer>".
inline std::string BrowserPage(const std::string& path) {
    auto reply = BrowserGet(path);
    return reply ? reply->body : "<no answer>";
}

// True when something accepts connections on 127.0.0.1:5173.
bool LoopbackPortAnswers();

// Whether the options of a listening socket keep other programs off its
// port, read back from the system: on Windows exclusive use on and address
// reuse off, on Linux no port sharing.
bool ListensExclusively(socket_t listening);

// Holds 127.0.0.1:5173 as another program would, until destroyed, asking for
// SO_REUSEADDR. With `reusePort` it also asks to share the port
// (SO_REUSEPORT, where there is one).
class PortBlocker {
public:
    explicit PortBlocker(bool reusePort = false);
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    bool Bound() const { return bound_; }

private:
    std::intptr_t socket_ = -1;
    bool bound_ = false;
};

// A raw client of 127.0.0.1:5173, for clients that no browser library plays:
// one that stays idle, sends slowly or sends too much. Its sends and receives
// time out after kClientSocketTimeoutMs.
class LoopbackConnection {
public:
    LoopbackConnection();
    ~LoopbackConnection();
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    bool Connected() const { return connected_; }
    // False once the server has closed the connection.
    bool Send(const std::string& bytes);
    // The same, also false when the server takes nothing for `timeoutMs`.
    bool Send(const std::string& bytes, int timeoutMs);
    // What arrives until the server closes the connection, or `timeoutMs` passes.
    std::string Receive(int timeoutMs);
    // Ends both directions, so that a send or receive under way on another
    // thread returns.
    void Shutdown();

private:
    std::intptr_t socket_ = -1;
    bool connected_ = false;
};
