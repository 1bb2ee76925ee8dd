#pragma once
// Threads the plugin starts and nobody waits for (the follow-up after the
// authorisation redirect). They are kept here rather than detached so that
// unloading the library, whose static destruction joins them, never unmaps
// code that one of them still runs.
#include <functional>

// Runs `body` on a new thread; an exception out of `body` ends it quietly.
void StartPluginThread(std::function<void()> body);

// Waits until every thread started so far has ended.
void JoinPluginThreads();
