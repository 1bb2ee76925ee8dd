#pragma once
// Plays the browser's part against the plugin's loopback server on
// 127.0.0.1:5173, and waits (in real time, bounded) for the server's states.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <httplib.h>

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
    client.set_read_timeout(std::chrono::seconds(5));
    return client.Get(path);
}

// True when something accepts connections on 127.0.0.1:5173.
inline bool LoopbackPortAnswers() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5173);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Holds 127.0.0.1:5173 as another program would, until destroyed.
//
// The plugin's server binds with SO_REUSEPORT, so its closed connections
// linger in TIME_WAIT with that flag, and a plain bind conflicts with them for
// a minute. A blocker with SO_REUSEPORT passes those, but would let the plugin
// share the port too, unless it belongs to another user: as root, the socket
// is made under another file-system uid (Linux keeps that per thread).
class PortBlocker {
public:
    PortBlocker() {
        const bool root = ::geteuid() == 0;
        const int previousUid = root ? ::setfsuid(65534) : -1;
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (root) ::setfsuid(static_cast<uid_t>(previousUid));
        const int on = 1;
        if (root) ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(5173);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    ~PortBlocker() { ::close(fd_); }
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;
    bool Bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};
