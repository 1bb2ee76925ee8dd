#include "LoopbackSocket.h"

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

void WidenListenQueue(socket_t listening) { ::listen(listening, SOMAXCONN); }

void CloseSocket(socket_t sock) { ::close(sock); }

// SO_REUSEADDR passes connections in TIME_WAIT but not another listener.
// Never SO_REUSEPORT: with it, a second program could share the port and
// receive some of the redirects. Without it the port is ours alone.
bool SetExclusiveListenOptions(socket_t sock) {
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return true;
}
