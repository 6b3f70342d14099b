/*
 * Starts further copies of the running program, either to measure something in a fresh process or
 * to load the cores. runSelf forks, prepares the child, executes the program again and collects
 * its output through a pipe. BusyPrograms starts copies with "--spin", which spinWhenAsked catches
 * at the top of their main, and kills and reaps them in its destructor.
 */
#include "bench/support/Children.hpp"

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace quorvel::bench {

namespace fs = std::filesystem;

namespace {

std::string self() { return fs::canonical("/proc/self/exe").string(); }

}  // namespace

std::optional<std::string> runSelf(const std::vector<std::string>& arguments, const ChildOptions& options) {
    const std::string program = self();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return std::nullopt;
    // What the benchmark has printed so far comes out ahead of the child's echoed output.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        if (!options.cpus.empty()) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int cpu : options.cpus) CPU_SET(cpu, &set);
            if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(5);
        }
        // The groups go before the user, because after setuid the process may no longer change
        // them. The zero limits keep the child from raising its priority once root is gone.
        if (options.unprivileged && getuid() == 0) {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_RTPRIO, &none);
            setrlimit(RLIMIT_NICE, &none);
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        }
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(4);
    }
    // While the parent held this end open, the read loop would never reach the end of the output.
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stderr);
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Statuses 0 and 1 both return the output; the set-up failures above exit with 3, 4 or 5 and
    // so return none.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return std::nullopt;
    return output;
}

void spinWhenAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--spin") != 0) return;
    // volatile keeps the compiler from removing the loop's work.
    volatile std::uint64_t x = 0;
    for (;;) x = x + 1;
}

BusyPrograms::BusyPrograms(int count) {
    const std::string program = self();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
            // An ordinary program: the benchmark's own priority and cores do not pass on.
            setpriority(PRIO_PROCESS, 0, 0);
            execl(program.c_str(), program.c_str(), "--spin", static_cast<char*>(nullptr));
            _exit(127);
        }
        // A failed fork must not be stored: kill with -1 would signal every process the user may
        // signal.
        if (pid > 0) children_.push_back(pid);
    }
}

BusyPrograms::~BusyPrograms() {
    // All are killed before the first wait, so none keeps spinning meanwhile; the waits then leave
    // no zombies.
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
}

std::vector<int> parseCpus(const std::string& text) {
    std::vector<int> cpus;
    std::istringstream parts(text);
    // Empty parts are skipped: "0,,3" gives {0, 3}, and empty text gives an empty list.
    for (std::string part; std::getline(parts, part, ',');)
        if (!part.empty()) cpus.push_back(std::atoi(part.c_str()));
    return cpus;
}

}  // namespace quorvel::bench
