#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace quorvel::test {

// Whether the child `pid` exited (and was reaped) within `timeout`.
inline bool waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Asks the child `pid` to end (SIGTERM), kills it when it has not within `timeout`, and reaps it.
inline void endChild(pid_t pid, std::chrono::milliseconds timeout) {
    ::kill(pid, SIGTERM);
    if (!waitExit(pid, timeout)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

}  // namespace quorvel::test
