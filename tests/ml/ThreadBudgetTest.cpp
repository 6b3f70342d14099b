#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/ml/ThreadBudget.hpp"

namespace quorvel::ml {
namespace {

TEST(ThreadBudget, OneThreadPerCoreThatOtherProcessesLeaveIdle) {
    struct Case {
        double otherCores;
        int expected;
    };
    // Eight cores, at most seven threads.
    const Case cases[] = {{0.0, 7}, {0.3, 7}, {1.0, 7}, {2.6, 5}, {4.0, 4},
                          {4.4, 4}, {6.7, 1}, {8.0, 1}, {11.5, 1}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.otherCores);
        EXPECT_EQ(ThreadBudget::threadsFor(item.otherCores, 8, 7), item.expected);
    }
    EXPECT_EQ(ThreadBudget::threadsFor(0.0, 1, 1), 1);
}

TEST(ThreadBudget, ReadsTheKernelsAccounting) {
    const auto before = CpuTimes::now();
    ASSERT_TRUE(before);
    EXPECT_EQ(before->cores, static_cast<int>(std::thread::hardware_concurrency()));
    EXPECT_LE(before->busy, before->total);
    // This process's own time grows with the work it does.
    const auto begin = std::chrono::steady_clock::now();
    volatile double sink = 0;
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(100)) sink = sink + 1.0;
    const auto after = CpuTimes::now();
    ASSERT_TRUE(after);
    EXPECT_GT(after->own, before->own);
    EXPECT_GT(after->total, before->total);
}

TEST(ThreadBudget, TheFirstRunsTakeTheMaximum) {
    // Right after construction there is no measurement yet to go by.
    ThreadBudget budget(5);
    EXPECT_EQ(budget.next(), 5);
    EXPECT_EQ(budget.maximum(), 5);
}

}  // namespace
}  // namespace quorvel::ml
