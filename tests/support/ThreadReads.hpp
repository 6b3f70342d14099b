#pragma once

// How many bytes one thread has read so far (files, pipes and sockets alike), by the kernel's
// count for it: "rchar" in /proc/<pid>/task/<tid>/io. A test that a thread never reads a song's
// file compares the count before and after against the file's size. Header-only.

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

namespace quorvel::test {

// The count of thread `tid` of process `pid`; none when the kernel does not tell.
inline std::optional<std::uint64_t> bytesReadByThread(pid_t pid, pid_t tid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/io");
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        if (!(io >> value)) break;
        if (key == "rchar:") return value;
    }
    return std::nullopt;
}

// The count of the calling thread.
inline std::optional<std::uint64_t> bytesReadByThisThread() {
    return bytesReadByThread(::getpid(), ::gettid());
}

// The count of a process's main thread (its thread id is the process id).
inline std::optional<std::uint64_t> bytesReadByMainThread(pid_t pid) { return bytesReadByThread(pid, pid); }

}  // namespace quorvel::test
