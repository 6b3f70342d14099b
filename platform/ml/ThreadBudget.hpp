#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::ml {

// CPU time of the CPUs this process may run on and of this process, in clock ticks.
struct CpuTimes {
    std::uint64_t busy = 0;   // the allowed CPUs, every state but idle and I/O wait
    std::uint64_t total = 0;  // the allowed CPUs, every state
    std::uint64_t own = 0;    // this process, user and system
    int cores = 1;            // allowed CPUs
    int online = 1;           // CPUs of the machine
    // Threads of other processes running or ready to run at this moment on the allowed CPUs.
    int othersRunnable = 0;

    // The kernel's accounting now (/proc/stat and /proc/self) over the CPUs of the calling
    // thread's affinity mask; none when unreadable.
    static std::optional<CpuTimes> now();

    // The busy and total ticks of the per-CPU lines of a /proc/stat text whose CPU is in
    // `allowed`, and the counts of those CPUs and of all; none when no allowed CPU is there.
    static std::optional<CpuTimes> fromStat(std::string_view stat, const std::vector<int>& allowed);
};

// How many threads a model run may use: as many cores as other processes left idle since the
// previous run, at most `maximum`, at least one. A run splits its work evenly over its threads
// and waits for the slowest, so a thread that has to share its core with a busy process holds
// the whole run back; with one thread per idle core, the run slows in proportion to the load
// instead. Processes that started since the previous run are not in that average yet: those
// running at the moment of the call count too, or the first run beside them would split its work
// over cores it then has to share at its low priority. Only the CPUs the process may use count
// (its affinity mask), and never more threads than a cgroup limit lets it keep busy.
class ThreadBudget {
public:
    // `maximum` is lowered to the CPUs the process may use.
    explicit ThreadBudget(int maximum);

    int maximum() const noexcept { return maximum_; }

    // Threads for the next run, measured over the time since the previous call (or since
    // construction) and at this moment. Without a usable span the previous average stands.
    int next();

    // The rule itself: `otherCores` is the average number of cores other processes kept busy.
    static int threadsFor(double otherCores, int cores, int maximum);

private:
    int maximum_;
    int current_;
    double otherCores_ = 0;
    std::optional<CpuTimes> last_;
};

}  // namespace quorvel::ml
