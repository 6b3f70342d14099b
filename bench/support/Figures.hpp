#pragma once

// What the model benchmarks print: "key=value" figures, the machine's load beside them, and the
// memory a process reached.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::bench {

// "1.23/0.98/0.50" from /proc/loadavg.
std::string loadAverage();
// Peak resident memory of this process (VmHWM), in MB.
double peakMemoryMB();
// CPU seconds this process used so far (all threads, user and system).
double processCpuSeconds();

// Every "key=value" word of `output`; a later value of a key replaces an earlier one.
std::map<std::string, std::string> figuresIn(const std::string& output);
// The number under `key`, or none.
std::optional<double> figure(const std::map<std::string, std::string>& figures, const std::string& key);

// Median and worst of a list of seconds (0 for none).
double median(std::vector<double> values);
double worst(const std::vector<double>& values);

}  // namespace quorvel::bench
