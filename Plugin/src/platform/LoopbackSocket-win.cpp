#include "LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>

int WaitForSocket(socket_t sock, SocketWait what, int timeoutMs) {
    WSAPOLLFD entry{};
    entry.fd = sock;
    entry.events = what == SocketWait::Read ? POLLRDNORM : POLLWRNORM;
    return ::WSAPoll(&entry, 1, timeoutMs);
}

ssize_t ReceiveFromSocket(socket_t sock, char* buffer, size_t size) {
    return ::recv(sock, buffer, static_cast<int>(size < INT_MAX ? size : INT_MAX), 0);
}

ssize_t SendToSocket(socket_t sock, const char* data, size_t size) {
    return ::send(sock, data, static_cast<int>(size < INT_MAX ? size : INT_MAX), 0);
}

void ShutdownSocket(socket_t sock) { ::shutdown(sock, SD_BOTH); }

void CloseSocket(socket_t sock) { ::closesocket(sock); }

void SocketAddress(socket_t sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    int length = sizeof address;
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

// The library's own choice on Windows: SO_EXCLUSIVEADDRUSE.
void SetExclusiveListenOptions(socket_t sock) { httplib::default_socket_options(sock); }
