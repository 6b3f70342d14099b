#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel::cpu {

// The CPUs the calling thread may run on (its affinity mask), ascending. Never empty: when the
// mask cannot be read, every online CPU.
std::vector<int> allowedCpus();

// Whole CPUs the process's cgroup (or one above it) lets it use at most, rounded up; none when no
// limit is set or cgroup v2 is not mounted.
std::optional<int> cgroupCpuLimit();

// How many CPUs the process may keep busy at once: the allowed CPUs, or fewer when a cgroup limit
// says so. At least 1.
int usableCpus();

// Parsing, on text as the kernel writes it.
namespace parse {

// "200000 100000" (quota and period in microseconds) gives 2.0; "max 100000" gives none.
std::optional<double> cpuMax(std::string_view text);

// The cgroup v2 path of a /proc/<pid>/cgroup text (the "0::" line), or none.
std::optional<std::filesystem::path> cgroupPath(std::string_view text);

}  // namespace parse

// The least limit of `cgroup` and every cgroup above it, read from the cpu.max files under
// `mount` (normally /sys/fs/cgroup); none when none of them sets one.
std::optional<double> cgroupCpuLimitUnder(const std::filesystem::path& mount,
                                          const std::filesystem::path& cgroup);

}  // namespace quorvel::cpu
