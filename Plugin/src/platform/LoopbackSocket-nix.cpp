#include "LoopbackSocket.h"

#include <sys/socket.h>

// The library's default here is SO_REUSEPORT, which lets any process of the
// same user listen on the port too.
void UseExclusiveListenSocket(httplib::Server& server) {
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}
