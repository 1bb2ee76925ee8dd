#include "OpenedPages.h"

// The host's opener is called on the plugin's thread: nothing to wait for.
OpenedPages::OpenedPages(TestHost& host) : host_(host) {}

OpenedPages::~OpenedPages() = default;

std::vector<std::string> OpenedPages::Wait(std::size_t) { return host_.OpenedUrls(); }
