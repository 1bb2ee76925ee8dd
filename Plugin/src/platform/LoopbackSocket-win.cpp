#include "LoopbackSocket.h"

// The library's default on Windows already sets SO_EXCLUSIVEADDRUSE.
void UseExclusiveListenSocket(httplib::Server&) {}
