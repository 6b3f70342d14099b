#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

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

TEST(ThreadBudget, NeverMoreThanTheMaximum) {
    ThreadBudget budget(5);
    EXPECT_LE(budget.next(), 5);
    EXPECT_GE(budget.next(), 1);
    EXPECT_EQ(budget.maximum(), 5);
}

// Busy processes that started right before a run leave it fewer threads at once, before any
// average over time could have seen them.
TEST(ThreadBudget, ProcessesStartedJustNowCountAtOnce) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (cores < 4) GTEST_SKIP() << "needs four cores";
    const int busy = cores / 2;
    ThreadBudget budget(cores - 1);
    std::vector<pid_t> children;
    for (int i = 0; i < busy; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            volatile std::uint64_t spin = 0;
            for (;;) spin = spin + 1;
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int threads = budget.next();
    for (const pid_t pid : children) kill(pid, SIGKILL);
    for (const pid_t pid : children) waitpid(pid, nullptr, 0);
    EXPECT_LE(threads, cores - busy);
}

}  // namespace
}  // namespace quorvel::ml
