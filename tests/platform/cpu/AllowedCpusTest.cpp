#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/cpu/AllowedCpus.hpp"

namespace quorvel::cpu {
namespace {

namespace fs = std::filesystem;

TEST(AllowedCpus, ReadsCgroupCpuLimits) {
    struct Case {
        const char* text;
        std::optional<double> cpus;
    };
    const Case cases[] = {
        {"max 100000\n", std::nullopt},   {"200000 100000\n", 2.0},   {"150000 100000", 1.5},
        {"50000 100000\n", 0.5},          {"300000\n", 3.0},          {"", std::nullopt},
        {"garbage 100000", std::nullopt}, {"0 100000", std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        const auto cpus = parse::cpuMax(item.text);
        ASSERT_EQ(cpus.has_value(), item.cpus.has_value());
        if (cpus) {
            EXPECT_DOUBLE_EQ(*cpus, *item.cpus);
        }
    }
}

TEST(AllowedCpus, FindsTheUnifiedCgroupOfTheProcess) {
    struct Case {
        const char* text;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n", "/user.slice/user-1000.slice/session-2.scope"},
        {"12:cpu,cpuacct:/legacy\n0::/\n", "/"},
        {"12:cpu,cpuacct:/legacy\n4:memory:/legacy\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.text);
        const auto path = parse::cgroupPath(item.text);
        ASSERT_EQ(path.has_value(), item.path.has_value());
        if (path) {
            EXPECT_EQ(path->string(), *item.path);
        }
    }
}

// A limit on a cgroup above the process's own holds it too; the tightest one counts.
TEST(AllowedCpus, TakesTheLeastLimitUpTheHierarchy) {
    const fs::path mount = fs::temp_directory_path() / ("quorvel-cgroup-" + std::to_string(getpid()));
    fs::create_directories(mount / "outer/inner/leaf");
    const auto write = [](const fs::path& path, const char* text) { std::ofstream(path) << text; };
    EXPECT_FALSE(cgroupCpuLimitUnder(mount, "/outer/inner/leaf"));
    write(mount / "outer/inner/leaf/cpu.max", "max 100000\n");
    EXPECT_FALSE(cgroupCpuLimitUnder(mount, "/outer/inner/leaf"));
    write(mount / "outer/cpu.max", "300000 100000\n");
    EXPECT_DOUBLE_EQ(cgroupCpuLimitUnder(mount, "/outer/inner/leaf").value_or(0), 3.0);
    write(mount / "outer/inner/cpu.max", "150000 100000\n");
    EXPECT_DOUBLE_EQ(cgroupCpuLimitUnder(mount, "/outer/inner/leaf").value_or(0), 1.5);
    EXPECT_DOUBLE_EQ(cgroupCpuLimitUnder(mount, "/outer").value_or(0), 3.0);
    fs::remove_all(mount);
}

// A thread whose affinity mask is narrowed to one CPU counts that one CPU, as a program started
// under taskset does.
TEST(AllowedCpus, ANarrowedAffinityMaskIsWhatCounts) {
    const auto all = allowedCpus();
    ASSERT_FALSE(all.empty());
    const int chosen = all.back();
    std::vector<int> seen;
    int usable = 0;
    std::thread narrowed([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(chosen, &set);
        ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof set, &set), 0);
        seen = allowedCpus();
        usable = usableCpus();
    });
    narrowed.join();
    EXPECT_EQ(seen, std::vector<int>{chosen});
    EXPECT_EQ(usable, 1);
    // The rest of the process keeps its own mask.
    EXPECT_EQ(allowedCpus(), all);
    EXPECT_LE(usableCpus(), static_cast<int>(all.size()));
    EXPECT_GE(usableCpus(), 1);
}

}  // namespace
}  // namespace quorvel::cpu
