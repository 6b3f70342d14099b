#pragma once

// Internal to the engine: the state one player node shares between the main thread, the
// feeder thread and the render thread, grouped by who may touch what.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/EpochRing.hpp"
#include "engine/GainRamp.hpp"
#include "engine/PlayerNode.hpp"
#include "platform/audio/AudioClock.hpp"
#include "platform/media/AudioFile.hpp"

namespace quorvel::audio {

// What the main thread tells the render thread about a node's clock. Written by the main thread
// only, read by the render thread through a sequence lock. The reader gives up after a few
// tries instead of spinning: a writer preempted halfway must never stall the render thread.
struct Transport {
    std::uint32_t epoch = 1;  // raised by every stop(); frames of older epochs are dropped
    bool playing = false;
    HostTime start = 0;
    std::int64_t scheduled = 0;  // frames scheduled in this epoch
};

class TransportCell {
public:
    // One writer at a time (callers hold the node mutex).
    void write(const Transport& value) noexcept {
        const std::uint32_t seq = seq_.load(std::memory_order_relaxed);
        seq_.store(seq + 1, std::memory_order_relaxed);
        // Release stores: a reader that sees any new field also sees the odd sequence.
        epoch_.store(value.epoch, std::memory_order_release);
        playing_.store(value.playing, std::memory_order_release);
        start_.store(value.start, std::memory_order_release);
        scheduled_.store(value.scheduled, std::memory_order_release);
        seq_.store(seq + 2, std::memory_order_release);
    }
    // Render thread: a consistent snapshot, or false (the caller keeps its previous one).
    bool tryRead(Transport& out) const noexcept {
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::uint32_t before = seq_.load(std::memory_order_acquire);
            if (before & 1u) continue;
            Transport value;
            value.epoch = epoch_.load(std::memory_order_acquire);
            value.playing = playing_.load(std::memory_order_acquire);
            value.start = start_.load(std::memory_order_acquire);
            value.scheduled = scheduled_.load(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == before) {
                out = value;
                return true;
            }
        }
        return false;
    }

private:
    std::atomic<std::uint32_t> seq_{0};
    std::atomic<std::uint32_t> epoch_{1};
    std::atomic<bool> playing_{false};
    std::atomic<HostTime> start_{0};
    std::atomic<std::int64_t> scheduled_{0};
};

// One scheduled buffer or file segment.
struct ScheduledItem {
    std::uint32_t epoch = 0;
    // Interleaved stereo frames of a buffer, held in memory.
    std::vector<float> frames;
    std::unique_ptr<media::AudioFile> file;  // a file segment, read by the feeder only
    std::int64_t fileStart = 0;
    std::int64_t length = 0;
    Completion completion;
    // Feeder (under NodeState::mutex):
    std::int64_t fed = 0;
    std::optional<std::uint64_t> endPosition;  // ring position after its last frame
    std::optional<HostTime> audibleAt;         // host time when its last frame reaches the speaker
    bool cancelled = false;                    // set by stop()
};

struct NodeState {
    static constexpr std::uint64_t noEnd = ~std::uint64_t{0};
    static constexpr std::size_t ringFrames = 1u << 17;       // ~3 s
    static constexpr std::size_t readAheadFrames = 1u << 15;  // ~0.75 s

    // The render thread wakes the feeder once less than this is read ahead.
    static constexpr std::size_t lowWaterFrames = readAheadFrames / 2;  // ~0.37 s

    NodeState() : ring(ringFrames) {}

    // Lock-free, shared with the render thread.
    EpochRing ring;  // written under `mutex` (feeder, or main thread at schedule), render reads
    TransportCell transport;
    // Hints for the render thread, written under `mutex`: whether frames scheduled remain to be
    // read ahead, and the ring position where the first unfinished item ends (its completion is
    // due once the render passed it).
    std::atomic<bool> moreToFeed{false};
    std::atomic<std::uint64_t> nextEnd{noEnd};
    GainControl volume{1.0f};
    std::atomic<float> reachedVolume{1.0f};  // written by the render thread after each cycle
    std::atomic<std::uint64_t> underruns{0};
    GainRamp volumeRamp{volume};  // render thread only

    // Main thread only.
    Transport mainTransport;

    // Main thread and feeder, under the mutex.
    std::mutex mutex;
    std::deque<std::shared_ptr<ScheduledItem>> items;
    // Jobs waiting until the schedule is read ahead `frames` far (or wholly); the feeder runs them.
    struct ReadAheadWaiter {
        std::size_t frames;
        std::function<void()> job;
    };
    std::vector<ReadAheadWaiter> waiters;

    // Render thread only.
    struct Render {
        std::uint32_t epoch = 1;
        std::int64_t consumed = 0;  // timeline frames since the start
        std::int64_t used = 0;      // scheduled frames played or skipped
        std::int64_t debt = 0;      // scheduled frames to skip once they arrive
        bool audible = false;
        bool starved = false;  // the last chunk ran dry (one underrun per dry spell)
        bool fadeTail = false;
        std::uint32_t tailEpoch = 0;
    } render;
};

}  // namespace quorvel::audio
