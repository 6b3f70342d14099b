/*
 * Checks that work given to background threads returns its result, error or cancellation to a task
 * on the main thread, and that the two priorities do not hold each other up. Tests spawn a
 * coroutine that awaits a job, then run the event loop until the task is done, because the
 * coroutine resumes through that loop. The coroutines write to locals of the test by reference, so
 * those values are read after the task has ended.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/async/Async.hpp"
#include "tests/platform/async/FrameProbe.hpp"

using namespace std::chrono_literals;
using quorvel::CancellationError;
using quorvel::PlatformError;
using namespace quorvel::async;

namespace quorvel::async {
// Has to be in the namespace of Priority, where GoogleTest finds it by argument-dependent lookup;
// failure messages then show a name instead of raw bytes.
void PrintTo(Priority priority, std::ostream* out) {
    *out << (priority == Priority::userInitiated ? "userInitiated" : "utility");
}
}  // namespace quorvel::async

namespace {

class BackgroundTest : public ::testing::TestWithParam<Priority> {
protected:
    // Runs after each test body, by which time the tasks should have ended and their frames should
    // be gone.
    void TearDown() override { EXPECT_EQ(FrameProbe::alive.load(), 0) << "a coroutine frame leaked"; }
};

TEST_P(BackgroundTest, ResultAndErrorComeBackOnTheMainThread) {
    const auto mainId = std::this_thread::get_id();
    std::thread::id workerId;
    std::thread::id resumedOn;
    std::thread::id caughtOn;
    std::string value;
    std::string error;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        // A local of the coroutine lives in its frame, so the probe goes away only when the frame
        // is destroyed.
        FrameProbe probe;
        value = co_await runInBackground(GetParam(), [&](const CancellationToken&) {
            workerId = std::this_thread::get_id();
            return std::string("вычислено");
        });
        resumedOn = std::this_thread::get_id();
        try {
            co_await runInBackground(GetParam(), [](const CancellationToken&) {
                throw PlatformError("Quorvel.PCM", 3, "decode");
            });
        } catch (const PlatformError& e) {
            // Recorded in the handler because an exception takes another way back than a value and
            // could arrive on the wrong thread by itself.
            caughtOn = std::this_thread::get_id();
            error = e.info().domain + ":" + std::to_string(e.info().code);
        }
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    EXPECT_EQ(value, "вычислено");
    EXPECT_NE(workerId, mainId);
    EXPECT_EQ(resumedOn, mainId);
    EXPECT_EQ(caughtOn, mainId);
    EXPECT_EQ(error, "Quorvel.PCM:3");
}

TEST_P(BackgroundTest, JobSeesTheTasksCancellation) {
    // Atomic because the worker sets it while the main thread polls it. `cancelled` is written in
    // the coroutine's own handler, back on the main thread, and can be a plain bool.
    std::atomic<bool> started = false;
    bool cancelled = false;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        try {
            co_await runInBackground(GetParam(), [&](const CancellationToken& token) {
                started = true;
                // The loop has no other way out than the exception, so if the cancellation did not
                // reach the token, the task would not finish.
                for (;;) {
                    token.throwIfCancelled();
                    std::this_thread::sleep_for(1ms);
                }
            });
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // Cancelling before the job has started would test a queued job instead of a running one.
    ASSERT_TRUE(runEventLoopUntil([&] { return started.load(); }));
    task.cancel();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    EXPECT_TRUE(cancelled);
}

INSTANTIATE_TEST_SUITE_P(Pools, BackgroundTest, ::testing::Values(Priority::userInitiated, Priority::utility),
                         [](const auto& info) {
                             return info.param == Priority::userInitiated ? "userInitiated" : "utility";
                         });

// The current song's work must not wait behind a full utility pool.
TEST(BackgroundPools, UserInitiatedWorkDoesNotQueueBehindUtilityWork) {
    // Shared with the jobs, which may outlive a failed test.
    struct Flood {
        std::atomic<bool> release = false;
        std::atomic<int> finished = 0;
    };
    auto state = std::make_shared<Flood>();
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1. With 8
    // threads this makes 32 blocked jobs.
    const int flood = 4 * std::max(1u, std::thread::hardware_concurrency());
    for (int i = 0; i < flood; ++i) {
        detach(Priority::utility, [state] {
            while (!state->release) std::this_thread::sleep_for(1ms);
            ++state->finished;
        });
    }
    bool done = false;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        done = co_await runInBackground(Priority::userInitiated, [] { return true; });
    });
    const bool finishedWhileBlocked = runEventLoopUntil([&] { return task.isDone(); }, 5s);
    // Released before the checks, so the blocked jobs can end even when the result is a failure.
    // The outcome was stored first, while they were still holding the pool.
    state->release = true;
    EXPECT_TRUE(finishedWhileBlocked);
    EXPECT_TRUE(done);
    // Waiting for the whole flood frees the utility threads for the next test, which needs one of
    // them.
    ASSERT_TRUE(runEventLoopUntil([&] { return state->finished.load() == flood; }));
}

TEST(BackgroundPools, UtilityThreadsRunAtLowerPriority) {
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    // Nice values run from -20 to 19, so this start value cannot pass for a measured one.
    int seen = -100;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        seen = co_await runInBackground(Priority::utility, [](const CancellationToken&) {
            // On Linux each thread has its own nice value, and PRIO_PROCESS with a thread id reads
            // that of the worker.
            return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    // Relative to the program's own priority, so also when the program was started with nice.
    EXPECT_EQ(seen, std::min(base + 10, 19));
}

}  // namespace
