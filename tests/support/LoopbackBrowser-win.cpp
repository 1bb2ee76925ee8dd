/*
 * Winsock versions of the same probes. Every entry point calls StartWinsock first, which starts
 * Winsock 2.2 once per process, with no matching cleanup. The classes store the SOCKET as intptr_t
 * and cast it back.
 */
#include "LoopbackBrowser.h"

#include <winsock2.h>
#include <ws2tcpip.h>


namespace {
void StartWinsock() {
    // A function-local static runs the lambda once, even when threads race. The result is kept
    // only so the lambda runs, and a failed start is not reported here.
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

void LimitWaits(SOCKET s) {
    // Winsock takes these timeouts as a DWORD of milliseconds, not as a timeval.
    const DWORD timeout = kClientSocketTimeoutMs;
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}
}  // namespace

bool LoopbackPortAnswers() {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    LimitWaits(s);
    sockaddr_in address = LoopbackPort();
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::closesocket(s);
    return connected;
}

bool ListensExclusively(socket_t listening) {
    BOOL exclusive = FALSE;
    // The initial values are chosen so that an unread option could not make the socket look
    // exclusive, and both reads are required to succeed as well.
    BOOL reuse = TRUE;
    int length = sizeof exclusive;
    const bool readExclusive =
        ::getsockopt(listening, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &length) == 0;
    length = sizeof reuse;
    const bool readReuse = ::getsockopt(listening, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&reuse), &length) == 0;
    // Exclusive only when both reads succeed, SO_EXCLUSIVEADDRUSE is on and SO_REUSEADDR is off.
    return readExclusive && readReuse && exclusive && !reuse;
}

// SO_REUSEADDR asks to share the port: Windows grants it unless the plugin's
// server holds the port exclusively. Windows has no other sharing to ask for.
PortBlocker::PortBlocker(bool) {
    // The reusePort flag is ignored on Windows. Winsock is started before the first socket call.
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    socket_ = static_cast<std::intptr_t>(s);
    const BOOL on = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address = LoopbackPort();
    // bound_ requires both bind and listen to succeed; with SO_REUSEADDR set, bind fails only when
    // the port is held exclusively.
    bound_ = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(s, 4) == 0;
}

PortBlocker::~PortBlocker() { ::closesocket(static_cast<SOCKET>(socket_)); }

LoopbackConnection::LoopbackConnection() {
    StartWinsock();
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    socket_ = static_cast<std::intptr_t>(s);
    LimitWaits(s);
    sockaddr_in address = LoopbackPort();
    connected_ = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

LoopbackConnection::~LoopbackConnection() { ::closesocket(static_cast<SOCKET>(socket_)); }
