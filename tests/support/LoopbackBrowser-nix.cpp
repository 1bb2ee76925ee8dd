#include "LoopbackBrowser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
sockaddr_in LoopbackPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5173);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

bool LoopbackPortAnswers() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = LoopbackPort();
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The plugin's server binds with SO_REUSEPORT, so its closed connections
// linger in TIME_WAIT with that flag, and a plain bind conflicts with them for
// a minute. A blocker with SO_REUSEPORT passes those, but would let the plugin
// share the port too, unless it belongs to another user: as root, the socket
// is made under another file-system uid (Linux keeps that per thread).
PortBlocker::PortBlocker() {
    const bool root = ::geteuid() == 0;
    const int previousUid = root ? ::setfsuid(65534) : -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    socket_ = fd;
    if (root) ::setfsuid(static_cast<uid_t>(previousUid));
    const int on = 1;
    if (root) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in address = LoopbackPort();
    bound_ = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0;
}

PortBlocker::~PortBlocker() { ::close(static_cast<int>(socket_)); }
