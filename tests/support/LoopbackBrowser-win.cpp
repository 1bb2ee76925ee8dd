#include "LoopbackBrowser.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

namespace {
void StartWinsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

sockaddr_in LoopbackPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5173);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}
}  // namespace

bool LoopbackPortAnswers() {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = LoopbackPort();
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return connected;
}

// The plugin's server asks for the port exclusively (SO_EXCLUSIVEADDRUSE),
// which a plain bind already denies it; Windows has no port sharing to ask for.
PortBlocker::PortBlocker(bool) {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    socket_ = static_cast<std::intptr_t>(s);
    sockaddr_in address = LoopbackPort();
    bound_ = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(s, 4) == 0;
}

PortBlocker::~PortBlocker() { ::closesocket(static_cast<SOCKET>(socket_)); }

LoopbackConnection::LoopbackConnection() {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    socket_ = static_cast<std::intptr_t>(s);
    sockaddr_in address = LoopbackPort();
    connected_ = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LoopbackConnection::~LoopbackConnection() { ::closesocket(static_cast<SOCKET>(socket_)); }

bool LoopbackConnection::Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = ::send(static_cast<SOCKET>(socket_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string LoopbackConnection::Receive(int timeoutMs) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        WSAPOLLFD entry{};
        entry.fd = static_cast<SOCKET>(socket_);
        entry.events = POLLRDNORM;
        if (::WSAPoll(&entry, 1, static_cast<int>(left)) <= 0) break;
        char buffer[4096];
        const int n = ::recv(static_cast<SOCKET>(socket_), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}
