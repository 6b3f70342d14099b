#include <gtest/gtest.h>

#include <thread>

#include "platform/async/MainThread.hpp"

namespace quorvel::async {
namespace {

void mainThreadOnly() { QUORVEL_ASSERT_MAIN_THREAD(); }

TEST(MainThreadCheck, PassesOnTheMainThreadAndAbortsElsewhere) {
    mainThreadOnly();
    EXPECT_DEATH(
        {
            std::thread other(mainThreadOnly);
            other.join();
        },
        "mainThreadOnly called off the main thread");
}

}  // namespace
}  // namespace quorvel::async
