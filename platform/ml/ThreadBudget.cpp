#include "platform/ml/ThreadBudget.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvel::ml {

namespace {

// At least this many ticks per core between two measurements (0.1 s at the usual 100 Hz):
// shorter spans say little about the load.
constexpr std::uint64_t minimumTicksPerCore = 10;

}  // namespace

std::optional<CpuTimes> CpuTimes::now() {
    CpuTimes times;
    {
        std::ifstream stat("/proc/stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind("cpu ", 0) != 0) return std::nullopt;
        std::istringstream fields(line.substr(4));
        std::uint64_t user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (!(fields >> user >> nice >> system >> idle >> iowait >> irq >> softirq)) return std::nullopt;
        fields >> steal;  // absent on old kernels
        times.busy = user + nice + system + irq + softirq + steal;
        times.total = times.busy + idle + iowait;
        int cores = 0;
        while (std::getline(stat, line))
            if (line.size() > 3 && line.rfind("cpu", 0) == 0 &&
                std::isdigit(static_cast<unsigned char>(line[3])))
                ++cores;
        times.cores = std::max(1, cores);
    }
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
    return times;
}

ThreadBudget::ThreadBudget(int maximum)
    : maximum_(std::max(1, maximum)), current_(maximum_), last_(CpuTimes::now()) {}

int ThreadBudget::next() {
    const auto now = CpuTimes::now();
    if (!now) return current_;
    if (!last_ || now->total < last_->total) {
        last_ = now;
        return current_;
    }
    const std::uint64_t span = now->total - last_->total;
    if (span < minimumTicksPerCore * static_cast<std::uint64_t>(now->cores)) return current_;
    const double busy = static_cast<double>(now->busy - std::min(now->busy, last_->busy));
    const double own = static_cast<double>(now->own - std::min(now->own, last_->own));
    const double otherCores =
        std::max(0.0, busy - own) / (static_cast<double>(span) / static_cast<double>(now->cores));
    last_ = now;
    current_ = threadsFor(otherCores, now->cores, maximum_);
    return current_;
}

int ThreadBudget::threadsFor(double otherCores, int cores, int maximum) {
    const double idle = static_cast<double>(cores) - otherCores;
    const int threads = static_cast<int>(std::lround(std::max(0.0, idle)));
    return std::clamp(threads, 1, std::max(1, maximum));
}

}  // namespace quorvel::ml
