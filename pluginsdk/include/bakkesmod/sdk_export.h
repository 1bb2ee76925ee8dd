#pragma once
// Symbol visibility of the stand-in SDK. The SDK is one shared library that the
// plugin and the host both link, so its state (the installed host services) is
// shared; on Windows it is built into each module statically.
#ifdef _WIN32
#define PLUGINSDK_API
#else
#define PLUGINSDK_API __attribute__((visibility("default")))
#endif
