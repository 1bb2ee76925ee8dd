#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "PluginThreads.h"

namespace {

TEST(PluginThreadsTest, JoinWaitsForEveryStartedThread) {
    std::atomic<int> finished{0};
    for (int i = 0; i < 4; ++i)
        StartPluginThread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++finished;
        });
    StartPluginThread([] { throw 42; });  // ends quietly
    JoinPluginThreads();
    EXPECT_EQ(finished, 4);
}

// Unloading the library (or leaving the process) runs its static destructors:
// a thread still running then must finish before its code goes away.
TEST(PluginThreadsTest, StaticDestructionJoinsThreadsStillRunning) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_EXIT(
        {
            StartPluginThread([fd = pipeFds[1]] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                (void)!::write(fd, "x", 1);
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    ::close(pipeFds[1]);
    char byte = 0;
    EXPECT_EQ(::read(pipeFds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'x');
    ::close(pipeFds[0]);
}

}  // namespace
