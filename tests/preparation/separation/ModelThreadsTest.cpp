#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cpu/AllowedCpus.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

struct ThreadInfo {
    long id = 0;
    std::string name;
    long nice = 0;
};

// The threads of this process as the kernel reports them.
std::vector<ThreadInfo> processThreads() {
    std::vector<ThreadInfo> threads;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ThreadInfo info;
        info.id = std::stol(stat.substr(0, open));
        info.name = stat.substr(open + 1, close - open - 1);
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        // Fields after the name start at 3 (state); nice is field 19.
        for (int index = 3; index <= 19 && fields >> field; ++index)
            if (index == 19) info.nice = std::stol(field);
        threads.push_back(info);
    }
    return threads;
}

long mainThreadNice() {
    for (const auto& thread : processThreads())
        if (thread.id == getpid()) return thread.nice;
    return 0;
}

TEST(ModelThreads, RunsSpreadOverTheirThreadsBelowThePriorityOfTheCaller) {
    std::set<long> before;
    for (const auto& thread : processThreads()) before.insert(thread.id);
    StemWorker worker(testing::makePackage(testing::midSideModel()).packaged,
                      {.threads = 3, .followLoad = false});
    worker.prepare([](const std::string&) {});
    StereoPCM window;
    window.left.assign(StemWorker::contractWindow, 0.25f);
    window.right.assign(StemWorker::contractWindow, -0.5f);
    worker.predict(window);

    // The worker's thread and the helpers it started for the run; none competes with playback.
    int workers = 0;
    for (const auto& thread : processThreads()) {
        if (before.count(thread.id)) continue;
        SCOPED_TRACE(thread.name);
        EXPECT_GT(thread.nice, mainThreadNice());
        workers += thread.name == "stem-worker" ? 1 : 0;
    }
    EXPECT_GE(workers, 3);
}

// Threads that end and start anew at every run unmap and map their stacks each time, which
// costs every core of the process a TLB flush; the runs keep theirs.
TEST(ModelThreads, LaterRunsKeepTheThreadsOfTheFirst) {
    StemWorker worker(testing::makePackage(testing::midSideModel()).packaged,
                      {.threads = 3, .followLoad = false});
    worker.prepare([](const std::string&) {});
    StereoPCM window;
    window.left.assign(StemWorker::contractWindow, 0.25f);
    window.right.assign(StemWorker::contractWindow, -0.5f);
    worker.predict(window);
    std::set<long> first;
    for (const auto& thread : processThreads()) first.insert(thread.id);
    for (int run = 0; run < 3; ++run) {
        worker.predict(window);
        std::set<long> now;
        for (const auto& thread : processThreads()) now.insert(thread.id);
        EXPECT_EQ(now, first) << "run " << run;
    }
}

// Kilobytes of this process's anonymous memory that huge pages back.
long anonymousHugeKilobytes() {
    std::ifstream rollup("/proc/self/smaps_rollup");
    const std::string key = "AnonHugePages:";
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

// A run's large tensors lie in huge pages: their first touch faults once per 2 MB, not once per
// 4 KB (a fault costs the kernel, and in a virtual machine the host too).
TEST(ModelMemory, LargeTensorsLieInHugePages) {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes((std::istreambuf_iterator<char>(mode)), std::istreambuf_iterator<char>());
    if (modes.find("[never]") != std::string::npos || modes.empty())
        GTEST_SKIP() << "transparent huge pages are off";
    StemWorker worker(testing::makePackage(testing::midSidePermutedModel()).packaged,
                      {.threads = 3, .followLoad = false});
    StereoPCM window;
    window.left.assign(StemWorker::contractWindow, 0.25f);
    window.right.assign(StemWorker::contractWindow, -0.5f);
    worker.prepare([](const std::string&) {});
    const long before = anonymousHugeKilobytes();
    worker.predict(window);
    // The run's arrays are several megabytes each: a good part of them is in huge pages now.
    EXPECT_GE(anonymousHugeKilobytes() - before, 8 * 1024);
}

// Installing unpacks the weights with libtorch, which splits large ones over an OpenMP team of the
// installing thread. A team left on a pooled thread lives as long as that thread idles in its
// pool, and libgomp, managing more threads than there are cores, then cuts the spinning of the
// model's own team: every window runs slower until the pool retires the thread.
TEST(ModelThreads, InstallingAndOpeningLeaveNoThreadsBehind) {
    StemWorker worker(testing::makePackage(testing::largeWeightsModel()).packaged,
                      {.threads = 2, .followLoad = false});
    std::set<long> before;
    for (const auto& thread : processThreads()) before.insert(thread.id);
    worker.prepare([](const std::string&) {});
    // Threads the worker's own runs use carry its name; at most the pooled thread that installed
    // and opened the model is new besides them.
    std::vector<std::string> started;
    for (const auto& thread : processThreads())
        if (!before.count(thread.id) && thread.name != "stem-worker") started.push_back(thread.name);
    EXPECT_LE(started.size(), 1u) << ::testing::PrintToString(started);
}

// Counted over the CPUs the process may use: under taskset -c 0,1 that is two.
TEST(ModelThreads, AllUsableCpusButOneByDefaultAndBothOfTwo) {
    const auto package = testing::freshFolder("threads") / "model.mlpackage";
    ml::writeScriptPackage(testing::midSideModel(), package);
    const auto compiled = ml::compileModel(package, package.parent_path());
    const auto all = cpu::allowedCpus();
    struct Case {
        std::size_t cpus;
        int threads;
    };
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{all.size(), 0}}) {
        if (c.cpus > all.size()) continue;
        SCOPED_TRACE(c.cpus);
        int threads = 0;
        std::thread narrowed([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (std::size_t i = 0; i < c.cpus; ++i) CPU_SET(all[i], &set);
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
            threads = ml::Model::open(compiled).threads();
        });
        narrowed.join();
        const int usable = cpu::usableCpus();
        const int expected = c.threads > 0 ? std::min(c.threads, usable) : (usable > 2 ? usable - 1 : usable);
        EXPECT_EQ(threads, expected);
    }
}

}  // namespace
}  // namespace quorvel
