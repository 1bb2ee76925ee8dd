#pragma once
// The loopback server's listening socket may be bound again over connections
// that are still closing, but never shared with another listener: a second
// program (or a second copy of the plugin) on the port must make the bind
// fail, not receive some of the browser's redirects.
#include <httplib.h>

void UseExclusiveListenSocket(httplib::Server& server);
