#pragma once

// Fresh processes of the benchmark itself: a measurement that must start cold (no libtorch loaded,
// no model open, no heap grown) runs in a child, optionally pinned to some cores or as an ordinary
// unprivileged user; and busy programs that keep cores occupied.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quorvel::bench {

struct ChildOptions {
    // Cores the child may run on; empty: those of the benchmark.
    std::vector<int> cpus;
    // As "nobody" without real-time or nice privileges (only when the benchmark runs as root).
    bool unprivileged = false;
};

// Runs this program with `arguments` in a new process and waits for it. Its standard output is
// copied to the benchmark's standard error as it comes; returns that output, or none when the
// child failed (killed, or an exit status above 1).
std::optional<std::string> runSelf(const std::vector<std::string>& arguments,
                                   const ChildOptions& options = {});

// Call first in main: a process started by BusyPrograms spins here until it is killed.
void spinWhenAsked(int argc, char** argv);

// Programs that spin until this object goes, at the priority of ordinary programs. Each is a fresh
// program: a plain fork would share the benchmark's memory copy-on-write, and the model's next
// run would pay for copying every page it writes, which no other program causes.
class BusyPrograms {
public:
    explicit BusyPrograms(int count);
    ~BusyPrograms();
    BusyPrograms(const BusyPrograms&) = delete;
    BusyPrograms& operator=(const BusyPrograms&) = delete;

private:
    std::vector<pid_t> children_;
};

// "0,1" -> {0, 1}.
std::vector<int> parseCpus(const std::string& text);

}  // namespace quorvel::bench
