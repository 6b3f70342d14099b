/*
 * Works out how many CPUs the process can keep busy from two independent sources: the scheduler's
 * affinity mask and the cgroup v2 CPU quota. The quota is found by taking the process's own cgroup
 * from /proc/self/cgroup and reading cpu.max there and in its ancestors. usableCpus then takes the
 * smaller number. Nothing is cached, so each call reads the system again.
 */
#include "platform/cpu/AllowedCpus.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace quorvel::cpu {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as empty text, which both parsers turn into no value.
std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// sysconf answers -1 on failure, which becomes 1 here.
int onlineCpus() { return std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN))); }

}  // namespace

std::vector<int> allowedCpus() {
    // Sized for machines with more CPUs than a fixed cpu_set_t holds.
    const int possible = std::max(1024, static_cast<int>(::sysconf(_SC_NPROCESSORS_CONF)));
    // The kernel refuses a mask smaller than its own; the list then stays empty and the fallback
    // below fills it.
    const std::size_t size = CPU_ALLOC_SIZE(possible);
    const std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(possible),
                                                               [](cpu_set_t* s) { CPU_FREE(s); });
    std::vector<int> cpus;
    if (set && ::sched_getaffinity(0, size, set.get()) == 0) {
        for (int cpu = 0; cpu < possible; ++cpu)
            if (CPU_ISSET_S(cpu, size, set.get())) cpus.push_back(cpu);
    }
    if (cpus.empty())
        for (int cpu = 0; cpu < onlineCpus(); ++cpu) cpus.push_back(cpu);
    return cpus;
}

namespace parse {

// A quota alone, such as "50000", is divided by the default period and gives 0.5.
std::optional<double> cpuMax(std::string_view text) {
    const std::string line(text.substr(0, text.find('\n')));
    const auto space = line.find(' ');
    const std::string quota = line.substr(0, space);
    if (quota.empty() || quota == "max") return std::nullopt;
    try {
        const double microseconds = std::stod(quota);
        // The period defaults to 100 ms when the file gives only the quota.
        const double period = space == std::string::npos ? 100000.0 : std::stod(line.substr(space + 1));
        if (microseconds <= 0 || period <= 0) return std::nullopt;
        return microseconds / period;
    } catch (const std::exception&) {
        // stod throws on text that is no number or is out of range; both count as no limit.
        return std::nullopt;
    }
}

std::optional<fs::path> cgroupPath(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(begin, end - begin);
        // "0::/user.slice" gives "/user.slice", while a v1 line such as "4:memory:/x" fails the
        // prefix test.
        if (line.rfind("0::", 0) == 0 && line.size() > 3) return fs::path(std::string(line.substr(3)));
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace parse

std::optional<double> cgroupCpuLimitUnder(const fs::path& mount, const fs::path& cgroup) {
    std::optional<double> least;
    // From the process's own cgroup up to the root: a limit anywhere above holds it too.
    fs::path relative = cgroup.relative_path();
    // For /a/b this reads a/b, then a, then the mount itself. The path must be relative, as
    // joining an absolute one would replace the mount.
    for (;;) {
        if (const auto limit = parse::cpuMax(readText(mount / relative / "cpu.max")))
            least = least ? std::min(*least, *limit) : *limit;
        if (relative.empty()) break;
        relative = relative.parent_path();
    }
    return least;
}

std::optional<int> cgroupCpuLimit() {
    const auto path = parse::cgroupPath(readText("/proc/self/cgroup"));
    if (!path) return std::nullopt;
    const auto limit = cgroupCpuLimitUnder("/sys/fs/cgroup", *path);
    if (!limit) return std::nullopt;
    // The small subtraction keeps a rounding error from adding a CPU: 2.0000000001 stays 2, while
    // 1.5 becomes 2.
    return std::max(1, static_cast<int>(std::ceil(*limit - 1e-9)));
}

int usableCpus() {
    const int allowed = static_cast<int>(allowedCpus().size());
    const auto limit = cgroupCpuLimit();
    return std::max(1, limit ? std::min(allowed, *limit) : allowed);
}

}  // namespace quorvel::cpu
