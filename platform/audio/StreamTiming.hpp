#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/audio/AudioClock.hpp"

namespace quorvel::audio {

// When the frames an output stream took from its source are heard: what the stream knew right
// after its latest write. Frames of the source are counted from the output's latest start().
struct StreamTiming {
    using Clock = std::chrono::steady_clock;

    // Frames the stream has taken from its source, through its latest write.
    std::int64_t sourceFrames = 0;
    // At `at`, the time until the frame after those is heard, in frames (the stream's latency as
    // the sound server reports it: what is buffered plus the device's own delay).
    std::int64_t delayFrames = 0;
    Clock::time_point at;

    // The source frame being heard at `now`, with its fraction: negative while what is heard came
    // before the source's first frame. Never past sourceFrames: with nothing more written, nothing
    // more of the source can be heard.
    double heardFrame(Clock::time_point now) const {
        const double elapsed = std::chrono::duration<double>(now - at).count() * frameRate;
        return std::min(static_cast<double>(sourceFrames),
                        static_cast<double>(sourceFrames - delayFrames) + elapsed);
    }
};

// A StreamTiming written by one thread (the render thread, which never waits) and read by any
// other without tearing.
class StreamTimingCell {
public:
    void write(const StreamTiming& value) noexcept {
        const std::uint32_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        sourceFrames_.store(value.sourceFrames, std::memory_order_relaxed);
        delayFrames_.store(value.delayFrames, std::memory_order_relaxed);
        at_.store(value.at.time_since_epoch().count(), std::memory_order_relaxed);
        seq_.store(seq + 2, std::memory_order_release);
    }

    // Forgets the value (only while the writer is not writing).
    void clear() noexcept {
        seq_.fetch_add(2, std::memory_order_relaxed);
        at_.store(0, std::memory_order_release);
    }

    // The latest value; none before the first write, or when the writer kept changing it while
    // this read it.
    std::optional<StreamTiming> read() const noexcept {
        for (int attempt = 0; attempt < 64; ++attempt) {
            const std::uint32_t before = seq_.load(std::memory_order_acquire);
            if (before & 1u) continue;
            StreamTiming value;
            value.sourceFrames = sourceFrames_.load(std::memory_order_relaxed);
            value.delayFrames = delayFrames_.load(std::memory_order_relaxed);
            const auto at = at_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) != before) continue;
            if (at == 0) return std::nullopt;
            value.at = StreamTiming::Clock::time_point(StreamTiming::Clock::duration(at));
            return value;
        }
        return std::nullopt;
    }

private:
    std::atomic<std::uint32_t> seq_{0};
    std::atomic<std::int64_t> sourceFrames_{0};
    std::atomic<std::int64_t> delayFrames_{0};
    std::atomic<StreamTiming::Clock::rep> at_{0};
};

}  // namespace quorvel::audio
