#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/async/Async.hpp"
#include "tests/platform/async/FrameProbe.hpp"

using namespace std::chrono_literals;
using quorvel::QuorvelError;
using namespace quorvel::async;

namespace {

TEST(SerialExecutor, RunsJobsOneAtATimeInOrderFromManyThreads) {
    SerialExecutor executor("test-serial");
    std::atomic<int> active = 0;
    std::atomic<int> maxActive = 0;
    std::mutex orderMutex;
    std::vector<std::vector<int>> orderPerProducer(4);
    std::vector<std::future<int>> futures[4];
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 50; ++i) {
                futures[p].push_back(executor.submit([&, p, i] {
                    const int now = ++active;
                    int seen = maxActive.load();
                    while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
                    }
                    std::this_thread::sleep_for(50us);
                    {
                        std::lock_guard lock(orderMutex);
                        orderPerProducer[p].push_back(i);
                    }
                    --active;
                    return i;
                }));
            }
        });
    }
    for (auto& t : producers) t.join();
    for (int p = 0; p < 4; ++p) {
        for (int i = 0; i < 50; ++i) EXPECT_EQ(futures[p][i].get(), i);
    }
    EXPECT_EQ(maxActive.load(), 1);
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    for (const auto& order : orderPerProducer) EXPECT_EQ(order, expected);
}

TEST(SerialExecutor, RunAwaitedFromATaskResumesOnTheMainThread) {
    SerialExecutor executor("test-run");
    const auto mainId = std::this_thread::get_id();
    std::vector<std::thread::id> workerIds;
    std::vector<int> results;
    std::string error;
    std::thread::id resumedOn;
    TaskHandle task = spawn(nullptr, [&]() -> Task<> {
        FrameProbe probe;
        for (int i = 0; i < 3; ++i) {
            results.push_back(co_await executor.run([&, i] {
                workerIds.push_back(std::this_thread::get_id());
                return i * i;
            }));
        }
        try {
            co_await executor.run([] { throw QuorvelError("Модель не загружена"); });
        } catch (const QuorvelError& e) {
            error = e.message();
        }
        resumedOn = std::this_thread::get_id();
    });
    ASSERT_TRUE(runEventLoopUntil([&] { return task.isDone(); }));
    EXPECT_EQ(results, (std::vector<int>{0, 1, 4}));
    ASSERT_EQ(workerIds.size(), 3u);
    EXPECT_NE(workerIds[0], mainId);
    EXPECT_EQ(workerIds[0], workerIds[1]);
    EXPECT_EQ(workerIds[1], workerIds[2]);
    EXPECT_EQ(error, "Модель не загружена");
    EXPECT_EQ(resumedOn, mainId);
    EXPECT_EQ(FrameProbe::alive.load(), 0);
}

TEST(SerialExecutor, SubmitCarriesExceptionsAndIdentifiesItsThread) {
    SerialExecutor executor("test-submit");
    EXPECT_FALSE(executor.isCurrent());
    EXPECT_TRUE(executor.submit([&] { return executor.isCurrent(); }).get());
    auto failed = executor.submit([] { throw QuorvelError("сбой"); });
    EXPECT_THROW(failed.get(), QuorvelError);
    // The executor keeps working after a failed job.
    EXPECT_EQ(executor.submit([] { return 7; }).get(), 7);
}

TEST(SerialExecutor, DestructorRunsQueuedJobsBeforeJoining) {
    std::atomic<int> ran = 0;
    {
        SerialExecutor executor("test-drain");
        for (int i = 0; i < 20; ++i) {
            (void)executor.submit([&] {
                std::this_thread::sleep_for(1ms);
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran.load(), 20);
}

TEST(SerialExecutor, LowPriorityRaisesTheThreadsNiceValue) {
    const int base = getpriority(PRIO_PROCESS, 0);
    SerialExecutor normal("test-normal");
    SerialExecutor low("test-low", true);
    auto nice = [] { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); };
    EXPECT_EQ(normal.submit(nice).get(), base);
    EXPECT_EQ(low.submit(nice).get(), std::min(base + 10, 19));
}

}  // namespace
