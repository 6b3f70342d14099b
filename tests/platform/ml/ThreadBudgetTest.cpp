#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cpu/AllowedCpus.hpp"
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
    EXPECT_EQ(before->cores, static_cast<int>(cpu::allowedCpus().size()));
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

// Only the CPUs of the mask are measured: busy CPUs outside it leave the allowed ones idle.
TEST(ThreadBudget, MeasuresOnlyTheAllowedCpus) {
    const char* stat =
        "cpu  900 0 300 1800 0 0 0 0 0 0\n"
        "cpu0 100 0 50 850 0 0 0 0 0 0\n"
        "cpu1 400 0 100 0 0 0 0 0 0 0\n"
        "cpu2 300 0 100 100 0 0 0 0\n"
        "cpu3 100 0 50 850 0 10 5 5 0 0\n"
        "intr 12345 0 0\n"
        "procs_running 3\n";
    struct Case {
        std::vector<int> allowed;
        std::uint64_t busy, total;
        int cores;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 150 + 500 + 400 + 170, 1000 + 500 + 500 + 1020, 4},
        {{0, 3}, 150 + 170, 1000 + 1020, 2},
        {{1}, 500, 500, 1},
        {{3, 9}, 170, 1020, 1},  // a CPU the text does not list is not counted
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.allowed.size());
        const auto times = CpuTimes::fromStat(stat, item.allowed);
        ASSERT_TRUE(times);
        EXPECT_EQ(times->busy, item.busy);
        EXPECT_EQ(times->total, item.total);
        EXPECT_EQ(times->cores, item.cores);
        EXPECT_EQ(times->online, 4);
    }
    EXPECT_FALSE(CpuTimes::fromStat(stat, {7}));
    EXPECT_FALSE(CpuTimes::fromStat("cpu  1 2 3 4 5 6 7\n", {0}));
}

// A thread narrowed to two CPUs, as under taskset -c, measures and sizes its runs by those two.
TEST(ThreadBudget, ANarrowedAffinityMaskSizesTheRuns) {
    const auto all = cpu::allowedCpus();
    if (all.size() < 2) GTEST_SKIP() << "needs two CPUs";
    std::optional<CpuTimes> times;
    int maximum = 0, threads = 0;
    std::thread narrowed([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(all[0], &set);
        CPU_SET(all[1], &set);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
        times = CpuTimes::now();
        ThreadBudget budget(7);
        maximum = budget.maximum();
        threads = budget.next();
    });
    narrowed.join();
    ASSERT_TRUE(times);
    EXPECT_EQ(times->cores, 2);
    EXPECT_LE(maximum, 2);
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 2);
}

TEST(ThreadBudget, NeverMoreThanTheMaximum) {
    ThreadBudget budget(5);
    EXPECT_LE(budget.next(), 5);
    EXPECT_GE(budget.next(), 1);
    // Fewer when the process may use fewer CPUs.
    EXPECT_EQ(budget.maximum(), std::min(5, cpu::usableCpus()));
}

// Busy processes that started right before a run leave it fewer threads at once, before any
// average over time could have seen them.
TEST(ThreadBudget, ProcessesStartedJustNowCountAtOnce) {
    const int cores = static_cast<int>(cpu::allowedCpus().size());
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
