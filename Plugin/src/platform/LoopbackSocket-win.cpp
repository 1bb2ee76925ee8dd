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

void WidenListenQueue(socket_t listening) { ::listen(listening, SOMAXCONN); }

void CloseSocket(socket_t sock) { ::closesocket(sock); }

// SO_EXCLUSIVEADDRUSE alone: once SO_REUSEADDR is set Windows refuses it,
// and a second program asking for SO_REUSEADDR would share the port. Read
// back, since a refusal must not pass unnoticed.
bool SetExclusiveListenOptions(socket_t sock) {
    const BOOL on = TRUE;
    if (::setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return false;
    BOOL exclusive = FALSE;
    int length = sizeof exclusive;
    return ::getsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &length) == 0 &&
           exclusive;
}
