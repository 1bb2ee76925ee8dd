#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int WaitForSocket(socket_t sock, SocketWait what, int timeoutMs) {
    pollfd entry{sock, static_cast<short>(what == SocketWait::Read ? POLLIN : POLLOUT), 0};
    int result;
    do {
        result = ::poll(&entry, 1, timeoutMs);
    } while (result < 0 && errno == EINTR);
    return result;
}

ssize_t ReceiveFromSocket(socket_t sock, char* buffer, size_t size) {
    ssize_t n;
    do {
        n = ::recv(sock, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

ssize_t SendToSocket(socket_t sock, const char* data, size_t size) {
    ssize_t n;
    do {
        n = ::send(sock, data, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
}

void ShutdownSocket(socket_t sock) { ::shutdown(sock, SHUT_RDWR); }

void CloseSocket(socket_t sock) { ::close(sock); }

void SocketAddress(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ip.clear();
    port = 0;
    if (got != 0 || address.ss_family != AF_INET) return;
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) ip = text;
    port = ntohs(in.sin_port);
}

// SO_REUSEADDR passes connections in TIME_WAIT but not another listener.
// Never SO_REUSEPORT: with it, a second program could share the port and
// receive some of the redirects.
void SetExclusiveListenOptions(socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}
