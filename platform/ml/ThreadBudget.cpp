#include "platform/ml/ThreadBudget.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "platform/cpu/AllowedCpus.hpp"

namespace quorvel::ml {

namespace {

// At least this many ticks per core between two measurements (0.1 s at the usual 100 Hz):
// shorter spans say little about the load.
constexpr std::uint64_t minimumTicksPerCore = 10;

// Threads of this process running or ready to run (state R in /proc/self/task).
int ownRunnableThreads() {
    int running = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R') ++running;
    }
    return running;
}

// The machine's runnable threads (procs_running of /proc/stat), or none.
std::optional<int> machineRunnableThreads() {
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line))
        if (line.rfind("procs_running ", 0) == 0) return std::atoi(line.c_str() + 14);
    return std::nullopt;
}

// Other processes' runnable threads: the least of a few looks a millisecond apart, so that a
// thread that only woke up for a moment does not count.
int othersRunnableNow() {
    int least = std::numeric_limits<int>::max();
    for (int look = 0; look < 3; ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto machine = machineRunnableThreads();
        if (!machine) return 0;
        least = std::min(least, std::max(0, *machine - ownRunnableThreads()));
    }
    return least;
}

}  // namespace

std::optional<CpuTimes> CpuTimes::fromStat(std::string_view stat, const std::vector<int>& allowed) {
    CpuTimes times;
    int found = 0;
    int online = 0;
    std::size_t begin = 0;
    while (begin < stat.size()) {
        auto end = stat.find('\n', begin);
        if (end == std::string_view::npos) end = stat.size();
        const std::string line(stat.substr(begin, end - begin));
        begin = end + 1;
        // Per-CPU lines only ("cpu3 ..."); the first line sums every CPU of the machine.
        if (line.size() <= 3 || line.rfind("cpu", 0) != 0 ||
            !std::isdigit(static_cast<unsigned char>(line[3])))
            continue;
        ++online;
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (!(fields >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq)) continue;
        fields >> steal;  // absent on old kernels
        if (!std::binary_search(allowed.begin(), allowed.end(), cpu)) continue;
        const std::uint64_t busy = user + nice + system + irq + softirq + steal;
        times.busy += busy;
        times.total += busy + idle + iowait;
        ++found;
    }
    if (found == 0) return std::nullopt;
    times.cores = found;
    times.online = std::max(found, online);
    return times;
}

std::optional<CpuTimes> CpuTimes::now() {
    std::optional<CpuTimes> read;
    {
        std::ifstream stat("/proc/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        read = fromStat(text, cpu::allowedCpus());
    }
    if (!read) return std::nullopt;
    CpuTimes times = *read;
    std::ifstream self("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After the name: state is field 3, utime field 14 and stime field 15.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    std::uint64_t user = 0, system = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) user = std::stoull(field);
        if (index == 15) system = std::stoull(field);
    }
    times.own = user + system;
    // The machine's count only says how many run, not where. The scheduler moves them to CPUs
    // outside the mask first, where this process's threads do not compete, so only those beyond
    // that many count.
    times.othersRunnable = std::max(0, othersRunnableNow() - (times.online - times.cores));
    return times;
}

ThreadBudget::ThreadBudget(int maximum)
    : maximum_(std::max(1, std::min(maximum, cpu::usableCpus()))),
      current_(maximum_),
      last_(CpuTimes::now()) {}

int ThreadBudget::next() {
    const auto now = CpuTimes::now();
    if (!now) return current_;
    if (!last_ || now->total < last_->total) {
        last_ = now;
    } else if (const std::uint64_t span = now->total - last_->total;
               span >= minimumTicksPerCore * static_cast<std::uint64_t>(now->cores)) {
        const double busy = static_cast<double>(now->busy - std::min(now->busy, last_->busy));
        const double own = static_cast<double>(now->own - std::min(now->own, last_->own));
        otherCores_ =
            std::max(0.0, busy - own) / (static_cast<double>(span) / static_cast<double>(now->cores));
        last_ = now;
    }
    // Read at every run: the mask or the limit may change while the program runs.
    const int usable = std::min(maximum_, cpu::usableCpus());
    current_ =
        threadsFor(std::max(otherCores_, static_cast<double>(now->othersRunnable)), now->cores, usable);
    return current_;
}

int ThreadBudget::threadsFor(double otherCores, int cores, int maximum) {
    const double idle = static_cast<double>(cores) - otherCores;
    const int threads = static_cast<int>(std::lround(std::max(0.0, idle)));
    return std::clamp(threads, 1, std::max(1, maximum));
}

}  // namespace quorvel::ml
