#include "LoopbackBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>


namespace {
sockaddr_in LoopbackPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // htons and htonl put the port and address in network byte order.
    address.sin_port = htons(5173);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Before the connect, which Linux bounds by the send time-out too.
void LimitWaits(int fd) {
    timeval timeout{};
    // 5000 ms gives 5 s and 0 µs; 2500 ms would give 2 s and 500000 µs.
    timeout.tv_sec = kClientSocketTimeoutMs / 1000;
    timeout.tv_usec = (kClientSocketTimeoutMs % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}
}  // namespace

bool LoopbackPortAnswers() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    LimitWaits(fd);
    sockaddr_in address = LoopbackPort();
    // Only an accepted connect counts as an answer, and the probe socket is closed straight away.
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

bool ListensExclusively(socket_t listening) {
    int reusePort = 1;
    socklen_t length = sizeof reusePort;
    // True only when reading the option succeeds and SO_REUSEPORT is off.
    return ::getsockopt(listening, SOL_SOCKET, SO_REUSEPORT, &reusePort, &length) == 0 && reusePort == 0;
}

// SO_REUSEADDR passes the connections of earlier cases still in TIME_WAIT.
PortBlocker::PortBlocker(bool reusePort) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    socket_ = fd;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Binding succeeds alongside a listener that also set SO_REUSEPORT, so a test can see whether
    // the server allowed sharing.
    if (reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address = LoopbackPort();
    // bound_ requires both bind and listen to succeed, with a backlog of 4.
    bound_ = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
}

// The socket is closed even when binding failed.
PortBlocker::~PortBlocker() { ::close(static_cast<int>(socket_)); }

LoopbackConnection::LoopbackConnection() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    socket_ = fd;
    LimitWaits(fd);
    sockaddr_in address = LoopbackPort();
    // connected_ records only the connect result; Send and Receive do not check it.
    connected_ = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LoopbackConnection::~LoopbackConnection() { ::close(static_cast<int>(socket_)); }
