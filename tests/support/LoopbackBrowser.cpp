/*
 * Platform-neutral send, receive and shutdown for LoopbackConnection, built on the socket wrappers
 * from platform/LoopbackSocket.h. The platform files open the socket; this file only drives it.
 * The socket is closed by the destructor, not here.
 */
#include "LoopbackBrowser.h"

#include <chrono>

#include "platform/LoopbackSocket.h"

bool LoopbackConnection::Send(const std::string& bytes) {
    const auto sock = static_cast<socket_t>(socket_);
    std::size_t sent = 0;
    // Loops because one send may take only part of the bytes. A result of 0 or less returns false,
    // and part of the bytes may already have been sent.
    while (sent < bytes.size()) {
        const ssize_t n = SendToSocket(sock, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool LoopbackConnection::Send(const std::string& bytes, int timeoutMs) {
    const auto sock = static_cast<socket_t>(socket_);
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The wait for writability comes before each chunk, so timeoutMs bounds each wait, not the
        // whole send.
        if (WaitForSocket(sock, SocketWait::Write, timeoutMs) <= 0) return false;
        const ssize_t n = SendToSocket(sock, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string LoopbackConnection::Receive(int timeoutMs) {
    const auto sock = static_cast<socket_t>(socket_);
    std::string received;
    // One deadline covers the whole receive, and each wait gets only the time that remains.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        // Stops at the deadline, or when the wait times out or fails, and returns what has arrived
        // so far.
        if (left <= 0 || WaitForSocket(sock, SocketWait::Read, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const ssize_t n = ReceiveFromSocket(sock, buffer, sizeof buffer);
        // 0 means the server closed the connection, and below 0 is an error; both end the loop.
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

// Only shuts the socket down, so a call blocked on it returns; the socket stays open until the
// destructor.
void LoopbackConnection::Shutdown() { ShutdownSocket(static_cast<socket_t>(socket_)); }
