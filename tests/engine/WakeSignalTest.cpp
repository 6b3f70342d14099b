// The wake-up between the render side and the feeder: a notice given after a change is never
// slept through, however the notices and wake-ups interleave.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "engine/WakeSignal.hpp"

namespace quorvel::audio {
namespace {

TEST(WakeSignal, ANoticeAfterAChangeIsNeverSleptThrough) {
    // A waiter that sleeps without a time limit until it has seen every change, as the feeder
    // waits for its stop request; two senders change and notify in bursts, as the render thread
    // and the main thread do.
    constexpr int changesPerSender = 200000;
    WakeSignal signal;
    std::atomic<int> changes{0};
    std::atomic<bool> done{false};
    auto waiter = std::async(std::launch::async, [&] {
        while (changes.load(std::memory_order_acquire) < 2 * changesPerSender) signal.wait();
        done.store(true);
    });
    auto sender = [&] {
        for (int i = 0; i < changesPerSender; ++i) {
            changes.fetch_add(1, std::memory_order_release);
            signal.notify();
            if (i % 64 == 0) std::this_thread::yield();
        }
    };
    std::thread first(sender);
    std::thread second(sender);
    first.join();
    second.join();
    const bool woke = waiter.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!woke) {
        // Let the waiter go before failing, so the test ends.
        while (!done.load()) signal.notify();
    }
    EXPECT_TRUE(woke) << "the last notice was slept through";
}

}  // namespace
}  // namespace quorvel::audio
