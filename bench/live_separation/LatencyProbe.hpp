#pragma once

// A thread at the audio threads' priority that asks to wake every 10 ms and records how late
// it wakes: what a render thread would see of the scheduler while something else runs.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/audio/ThreadPriority.hpp"

namespace quorvel::bench {

class LatencyProbe {
public:
    static constexpr long periodNs = 10'000'000;

    LatencyProbe() {
        // Room for an hour of samples per phase: the probe never allocates while it runs.
        for (auto& samples : phases_) samples.reserve(400'000);
        thread_ = std::thread([this] { run(); });
    }
    ~LatencyProbe() {
        stop_ = true;
        thread_.join();
    }
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    // Samples from now on count for `phase` (0 or 1); -1 counts them nowhere.
    void setPhase(int phase) { phase_.store(phase); }

    // The fraction `q` quantile of the lateness in milliseconds of a phase (read after it ended).
    double quantileMs(int phase, double q) const {
        auto samples = phases_[phase];
        if (samples.empty()) return 0;
        std::sort(samples.begin(), samples.end());
        const auto at = std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()));
        return samples[at] / 1e6;
    }
    double maxMs(int phase) const {
        const auto& samples = phases_[phase];
        return samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end()) / 1e6;
    }
    std::size_t count(int phase) const { return phases_[phase].size(); }

private:
    void run() {
        audio::nameThread("latency-probe");
        audio::raiseThreadPriority(audio::ThreadRole::render);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stop_) {
            next.tv_nsec += periodNs;
            while (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::int64_t late =
                (now.tv_sec - next.tv_sec) * 1'000'000'000LL + (now.tv_nsec - next.tv_nsec);
            const int phase = phase_.load();
            if (phase >= 0 && phases_[phase].size() < phases_[phase].capacity())
                phases_[phase].push_back(late);
            // A late wake-up starts a new schedule instead of catching up with a burst.
            if (late > periodNs) next = now;
        }
    }

    std::vector<std::int64_t> phases_[2];
    std::atomic<int> phase_{-1};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace quorvel::bench
