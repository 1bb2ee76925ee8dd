// The test kit's own client thread: a client that its release does not end
// must end the case with a message of its own, not be ended by CTest.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

#include "ClientThread.h"

namespace {

TEST(ClientThreadDeathTest, AClientTheReleaseDoesNotEndEndsTheProgramWithItsName) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::mutex mutex;
            std::condition_variable never;
            ClientThread client("deaf", [&] {
                std::unique_lock lock(mutex);
                never.wait_for(lock, std::chrono::seconds(30));
            });
            client.Join(std::chrono::milliseconds(100));
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "the client \"deaf\" still runs 100 ms after its release");
}

}  // namespace
