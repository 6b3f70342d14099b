#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/Async.hpp"
#include "tests/platform/async/FrameProbe.hpp"

using namespace std::chrono_literals;
using quorvel::CancellationError;
using quorvel::QuorvelError;
using namespace quorvel::async;

namespace {

class TaskTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(FrameProbe::alive.load(), 0) << "a coroutine frame leaked"; }
};

using Clock = std::chrono::steady_clock;

TEST_F(TaskTest, SpawnRunsToFirstSuspensionAndSleepsResumeInDeadlineOrder) {
    std::vector<std::string> log;
    auto make = [&log](std::string name, std::chrono::milliseconds pause) {
        return [&log, name, pause]() -> Task<> {
            FrameProbe probe;
            log.push_back(name + "1");
            co_await sleep(pause);
            log.push_back(name + "2");
            co_await sleep(pause);
            log.push_back(name + "3");
        };
    };
    const auto start = Clock::now();
    TaskHandle slow = spawn(nullptr, make("a", 100ms));
    EXPECT_EQ(log, std::vector<std::string>{"a1"});
    TaskHandle fast = spawn(nullptr, make("b", 25ms));
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1"}));
    EXPECT_FALSE(slow.isDone());

    ASSERT_TRUE(runEventLoopUntil([&] { return slow.isDone() && fast.isDone(); }));
    // b2 at 25, b3 at 50, a2 at 100, a3 at 200.
    EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1", "b2", "b3", "a2", "a3"}));
    // A sleep never ends early.
    EXPECT_GE(Clock::now() - start, 200ms);
}

TEST_F(TaskTest, ZeroSleepYieldsToTheEventLoop) {
    std::vector<int> log;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        log.push_back(1);
        co_await sleep(0ms);
        log.push_back(3);
    });
    log.push_back(2);
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskTest, CancelDuringSleepEndsItPromptlyWithCancellationError) {
    bool cancelled = false;
    bool ranPastSleep = false;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        FrameProbe probe;
        try {
            co_await sleep(20s);
            ranPastSleep = true;
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    runEventLoopUntil([] { return false; }, 20ms);
    const auto start = Clock::now();
    task.cancel();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }, 5s));
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ranPastSleep);
    EXPECT_TRUE(task.token().isCancelled());
}

TEST_F(TaskTest, CancelFromAnotherThreadWakesTheSleep) {
    bool cancelled = false;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        try {
            co_await sleep(20s);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    std::thread([task] { task.cancel(); }).join();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }, 5s));
    EXPECT_TRUE(cancelled);
}

TEST_F(TaskTest, CancelledTaskObservesItsTokenEverywhere) {
    // Each step runs after cancel(); each must report cancellation its own way.
    struct Case {
        const char* name;
        std::function<Task<>()> step;
    };
    const std::vector<Case> cases = {
        {"sleep", []() -> Task<> { co_await sleep(1ms); }},
        {"checkCancellation",
         []() -> Task<> {
             checkCancellation();
             co_return;
         }},
        {"currentToken", []() -> Task<> { (co_await currentToken()).throwIfCancelled(); }},
        {"nested sleep",
         []() -> Task<> {
             auto inner = []() -> Task<int> {
                 co_await sleep(1ms);
                 co_return 1;
             };
             co_await inner();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool threw = false;
        bool passed = false;
        TaskHandle task = spawn(nullptr, [&]() -> Task<> {
            (co_await currentToken()).cancel();
            try {
                co_await c.step();
                passed = true;
            } catch (const CancellationError&) {
                threw = true;
            }
        });
        ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
        EXPECT_TRUE(threw);
        EXPECT_FALSE(passed);
    }
}

TEST_F(TaskTest, CurrentTokenIsTheHandlesToken) {
    CancellationToken seen;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        seen = co_await currentToken();
        co_await sleep(1ms);
    });
    EXPECT_FALSE(seen.isCancelled());
    task.cancel();
    EXPECT_TRUE(seen.isCancelled());
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
}

TEST_F(TaskTest, CheckCancellationOutsideATaskDoesNothing) { EXPECT_NO_THROW(checkCancellation()); }

TEST_F(TaskTest, OwnerDeletedWhileSleepingNeverResumesAndFreesTheFrame) {
    auto owner = std::make_unique<QObject>();
    bool resumed = false;
    bool frameFreed = false;
    TaskHandle task = spawn(owner.get(), [&]() -> Task<> {
        FrameProbe probe(&frameFreed);
        co_await sleep(30ms);
        resumed = true;
    });
    EXPECT_FALSE(frameFreed);
    owner.reset();
    EXPECT_TRUE(frameFreed);
    EXPECT_TRUE(task.isDone());
    // Past the sleep's deadline the stale timer fires and must be ignored.
    runEventLoopUntil([] { return false; }, 80ms);
    EXPECT_FALSE(resumed);
}

TEST_F(TaskTest, OwnerDeletedDuringBackgroundJobNeverResumes) {
    auto owner = std::make_unique<QObject>();
    std::atomic<bool> jobRan = false;
    std::atomic<bool> release = false;
    bool resumed = false;
    TaskHandle task = spawn(owner.get(), [&]() -> Task<> {
        FrameProbe probe;
        int value = co_await runInBackground(Priority::userInitiated, [&](const CancellationToken&) {
            while (!release) std::this_thread::sleep_for(1ms);
            jobRan = true;
            return 5;
        });
        resumed = value == 5;
    });
    owner.reset();
    EXPECT_TRUE(task.isDone());
    release = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return jobRan.load(); }));
    runEventLoopUntil([] { return false; }, 30ms);
    EXPECT_FALSE(resumed);
}

TEST_F(TaskTest, TaskThatDeletesItsOwnerIsDroppedAtItsNextSuspension) {
    auto owner = std::make_unique<QObject>();
    bool afterDelete = false;
    bool resumed = false;
    TaskHandle task = spawn(owner.get(), [&]() -> Task<> {
        FrameProbe probe;
        co_await sleep(1ms);
        owner.reset();
        afterDelete = true;  // the running slice finishes normally
        co_await sleep(1ms);
        resumed = true;
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    runEventLoopUntil([] { return false; }, 20ms);
    EXPECT_TRUE(afterDelete);
    EXPECT_FALSE(resumed);
}

TEST_F(TaskTest, LiveOwnerKeepsTheTaskRunning) {
    QObject owner;
    bool finished = false;
    TaskHandle task = spawn(&owner, [&]() -> Task<> {
        co_await sleep(5ms);
        finished = true;
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    EXPECT_TRUE(finished);
}

Task<int> addLater(int a, int b) {
    FrameProbe probe;
    co_await sleep(2ms);
    co_return a + b;
}

Task<std::unique_ptr<std::string>> moveOnlyResult() {
    co_await sleep(1ms);
    co_return std::make_unique<std::string>("готово");
}

Task<int> failLater() {
    co_await sleep(1ms);
    throw QuorvelError("Не удалось");
}

TEST_F(TaskTest, AwaitingNestedTasksYieldsValuesAndRethrows) {
    int sum = 0;
    std::string text;
    std::string error;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        FrameProbe probe;
        sum = co_await addLater(1, 2);
        Task<int> named = addLater(sum, 10);
        sum = co_await named;
        text = *co_await moveOnlyResult();
        try {
            co_await failLater();
        } catch (const QuorvelError& e) {
            error = e.message();
        }
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    EXPECT_EQ(sum, 13);
    EXPECT_EQ(text, "готово");
    EXPECT_EQ(error, "Не удалось");
}

TEST_F(TaskTest, CancellingTheOuterTaskCancelsTheAwaitedInnerSleep) {
    bool innerCancelled = false;
    bool outerCancelled = false;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        auto inner = [&]() -> Task<int> {
            FrameProbe probe;
            try {
                co_await sleep(20s);
            } catch (const CancellationError&) {
                innerCancelled = true;
                throw;
            }
            co_return 0;
        };
        try {
            co_await inner();
        } catch (const CancellationError&) {
            outerCancelled = true;
        }
    });
    task.cancel();
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }, 5s));
    EXPECT_TRUE(innerCancelled);
    EXPECT_TRUE(outerCancelled);
}

TEST_F(TaskTest, UnfinishedNestedFrameIsFreedWithItsOwnerlessTask) {
    auto owner = std::make_unique<QObject>();
    bool innerFreed = false;
    TaskHandle task = spawn(owner.get(), [&]() -> Task<> {
        auto inner = [&]() -> Task<> {
            FrameProbe probe(&innerFreed);
            co_await sleep(20s);
        };
        co_await inner();
    });
    owner.reset();
    EXPECT_TRUE(innerFreed);
}

TEST_F(TaskTest, EscapingErrorsEndTheTask) {
    TaskHandle failing = spawn(nullptr, []() -> Task<> {
        FrameProbe probe;
        co_await sleep(1ms);
        throw QuorvelError("ошибка");
    });
    TaskHandle immediate = spawn(nullptr, []() -> Task<> {
        FrameProbe probe;
        throw CancellationError();
        co_return;
    });
    EXPECT_TRUE(immediate.isDone());
    ASSERT_TRUE(runEventLoopUntil([&] { return failing.isDone(); }));
}

TEST_F(TaskTest, EmptyHandleIsHarmless) {
    TaskHandle empty;
    EXPECT_FALSE(empty);
    EXPECT_TRUE(empty.isDone());
    empty.cancel();
    EXPECT_FALSE(empty.token().isCancelled());
}

// The library is written 0.3 s after the last change: each change cancels the pending write.
TEST_F(TaskTest, BurstOfSaveSoonRequestsWritesOnceAfterTheLastOne) {
    QObject owner;
    int writes = 0;
    TaskHandle pending;
    Clock::time_point lastRequest;
    Clock::time_point written;
    auto saveSoon = [&] {
        pending.cancel();
        lastRequest = Clock::now();
        pending = spawn(&owner, [&]() -> Task<> {
            co_await sleep(300ms);
            ++writes;
            written = Clock::now();
        });
    };
    TaskHandle burst = spawn(&owner, [&]() -> Task<> {
        for (int i = 0; i < 10; ++i) {
            saveSoon();
            co_await sleep(20ms);
        }
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return burst.isDone() && pending.isDone(); }));
    runEventLoopUntil([] { return false; }, 400ms);
    EXPECT_EQ(writes, 1);
    EXPECT_GE(written - lastRequest, 300ms);
}

TEST_F(TaskTest, PostToMainRunsOnTheMainThreadUnlessTheContextIsGone) {
    const auto mainId = std::this_thread::get_id();
    std::thread::id ranOn;
    bool contextGoneRan = false;
    auto context = std::make_unique<QObject>();
    std::thread([&, raw = context.get()] {
        postToMain(nullptr, [&] { ranOn = std::this_thread::get_id(); });
        postToMain(raw, [&] { contextGoneRan = true; });
    }).join();
    context.reset();
    ASSERT_TRUE(runEventLoopUntil([&] { return ranOn != std::thread::id(); }));
    runEventLoopUntil([] { return false; }, 20ms);
    EXPECT_EQ(ranOn, mainId);
    EXPECT_FALSE(contextGoneRan);
}

}  // namespace
