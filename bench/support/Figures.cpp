/*
 * Reads the process's and the machine's load from Linux and handles the benchmarks' printed
 * figures. Output goes through figuresIn into a map of texts, from which figure reads single
 * numbers; median and worst then condense lists of them.
 */
#include "bench/support/Figures.hpp"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvel::bench {

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + "/" + five + "/" + fifteen;
}

double peakMemoryMB() {
    std::ifstream status("/proc/self/status");
    // The kernel gives the value in kB and atof stops at the unit: "VmHWM: 204800 kB" returns 200.
    // Without such a line the result is 0.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

double processCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::map<std::string, std::string> figuresIn(const std::string& output) {
    std::map<std::string, std::string> figures;
    std::istringstream words(output);
    for (std::string word; words >> word;) {
        // Splits at the first equals sign, so "a=b=c" stores "b=c" under "a"; plain words and "=x"
        // are passed over.
        const auto equals = word.find('=');
        if (equals == std::string::npos || equals == 0) continue;
        figures[word.substr(0, equals)] = word.substr(equals + 1);
    }
    return figures;
}

std::optional<double> figure(const std::map<std::string, std::string>& figures, const std::string& key) {
    const auto found = figures.find(key);
    if (found == figures.end()) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(found->second.c_str(), &end);
    // No digits were read, as for "fast". Trailing text is accepted: "12.5ms" gives 12.5.
    if (end == found->second.c_str()) return std::nullopt;
    return value;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // An even count takes the upper middle value: {4, 1, 3, 2} gives 3.
    return values[values.size() / 2];
}

double worst(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

}  // namespace quorvel::bench
