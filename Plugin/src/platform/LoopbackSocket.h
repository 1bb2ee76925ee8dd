#pragma once
// The few socket calls of the loopback login server that differ by platform.
#include <httplib.h>

enum class SocketWait { Read, Write };

// Waits up to `timeoutMs` until `sock` can be read (or has reached its end)
// or written: >0 ready, 0 timed out, <0 failed.
int WaitForSocket(socket_t sock, SocketWait what, int timeoutMs);
// One recv or send; a send to a closed peer raises no signal.
ssize_t ReceiveFromSocket(socket_t sock, char* buffer, size_t size);
ssize_t SendToSocket(socket_t sock, const char* data, size_t size);
// Ends both directions, before the socket is closed.
void ShutdownSocket(socket_t sock);
void CloseSocket(socket_t sock);
// Options of the listening socket: the port is ours alone. Ports in
// TIME_WAIT may be reused where the platform allows it, so listening again
// right after a login works. False when the port would not be ours alone.
bool SetExclusiveListenOptions(socket_t sock);
// Lets more connections wait for their accept than the library's five, so
// that a burst of local connections does not make the browser's wait for a
// retry. Linux takes the new length; Windows keeps the first.
void WidenListenQueue(socket_t listening);
