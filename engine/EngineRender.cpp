// The render path. Runs on the output's render thread: no locks, no allocation, no I/O.

#include <algorithm>

#include "engine/EngineCore.hpp"

namespace quorvel::audio {

// A stopped node's audible tail fades out over this many frames.
constexpr std::size_t tailFrames = 64;

void EngineCore::render(float* interleaved, std::size_t frames) noexcept {
    const HostTime start = clock.load(std::memory_order_relaxed);
    // Published first: a node started at clock() never lands inside this cycle.
    clock.store(start + static_cast<HostTime>(frames), std::memory_order_release);
    lastRenderStart.store(start, std::memory_order_release);
    // A transport caught mid-write keeps last cycle's value; the change lands next cycle.
    for (std::size_t n = 0; n < nodeCount; ++n) nodes[n]->transport.tryRead(transports_[n]);
    mainRamp_.update();
    gateDelay_ = limiterEnabled.load(std::memory_order_relaxed)
                     ? static_cast<HostTime>(PeakLimiter::latencyFrames)
                     : 0;
    // After the transports: a node seen started means its gate opening is seen too.
    gateRamp_.update(start);
    if (gateRamp_.awaitingStart()) {
        for (const Transport& transport : transports_) {
            if (transport.playing && transport.start >= gateRamp_.openingFrom()) {
                gateRamp_.startSeen(transport.start, start, gateDelay_);
                break;
            }
        }
    }
    takeNodeVolumes();

    std::size_t done = 0;
    while (done < frames) {
        const std::size_t count = std::min(chunkFrames, frames - done);
        renderChunk(interleaved + done * 2, start + static_cast<HostTime>(done), count);
        done += count;
    }
    for (auto& node : nodes) node->reachedVolume.store(node->volumeRamp.current(), std::memory_order_relaxed);
    hintFeeder();
}

// Node volumes changed together start their ramps on the same frame. A change caught while it
// is being written is left for the next cycle; the render thread never waits for the writer.
void EngineCore::takeNodeVolumes() noexcept {
    const std::uint32_t before = volumeSequence.load(std::memory_order_acquire);
    if (before & 1u) return;
    std::array<std::uint64_t, nodeCount> commands{};
    for (std::size_t n = 0; n < nodeCount; ++n) commands[n] = nodes[n]->volume.command();
    std::atomic_thread_fence(std::memory_order_acquire);
    if (volumeSequence.load(std::memory_order_relaxed) != before) return;
    for (std::size_t n = 0; n < nodeCount; ++n) nodes[n]->volumeRamp.update(commands[n]);
}

void EngineCore::renderChunk(float* interleaved, HostTime start, std::size_t frames) noexcept {
    std::fill_n(mixLeft_.begin(), frames, 0.0f);
    std::fill_n(mixRight_.begin(), frames, 0.0f);
    for (std::size_t n = 0; n < nodeCount; ++n) {
        NodeState& node = *nodes[n];
        const Transport& transport = transports_[n];
        auto& r = node.render;
        for (std::size_t i = 0; i < frames; ++i) gains_[i] = node.volumeRamp.next();

        if (transport.epoch != r.epoch) {
            // stop(): fade out what would have followed instead of cutting it.
            r.fadeTail = r.audible;
            r.tailEpoch = r.epoch;
            r.epoch = transport.epoch;
            r.consumed = 0;
            r.used = 0;
            r.debt = 0;
            r.audible = false;
            r.starved = false;
        }
        // A tail that would still be leaving the graph once the gate opens for a fresh start is
        // dropped: the gate is shut for it anyway, and nothing old may sound after the start.
        if (r.fadeTail && gateRamp_.overlapsOpening(start, gateDelay_, static_cast<HostTime>(tailFrames))) {
            r.fadeTail = false;
        }
        if (r.fadeTail) {
            r.fadeTail = false;
            const std::size_t count = std::min({tailFrames, frames, node.ring.readableIn(r.tailEpoch)});
            node.ring.read(nodeFrames_.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const float g =
                    gains_[i] * (1.0f - static_cast<float>(i + 1) / static_cast<float>(tailFrames));
                mixLeft_[i] += nodeFrames_[2 * i] * g;
                mixRight_[i] += nodeFrames_[2 * i + 1] * g;
            }
        }
        node.ring.skipStale(transport.epoch);
        if (!transport.playing) continue;

        const HostTime end = start + static_cast<HostTime>(frames);
        if (end <= transport.start) continue;
        const std::size_t offset =
            transport.start > start ? static_cast<std::size_t>(transport.start - start) : 0;
        const std::int64_t timeline = start + static_cast<HostTime>(offset) - transport.start;
        std::int64_t pending = transport.scheduled - r.used - r.debt;
        if (timeline > r.consumed) {
            // Started in the past: skip what should have played, so nodes stay aligned.
            r.debt += std::min<std::int64_t>(timeline - r.consumed, std::max<std::int64_t>(pending, 0));
            r.consumed = timeline;
        }
        if (r.debt > 0) {
            const std::size_t paid = node.ring.discard(std::min<std::size_t>(
                static_cast<std::size_t>(r.debt), node.ring.readableIn(transport.epoch)));
            r.debt -= static_cast<std::int64_t>(paid);
            r.used += static_cast<std::int64_t>(paid);
        }

        const std::size_t want = frames - offset;
        const std::size_t got =
            r.debt > 0
                ? 0
                : node.ring.read(nodeFrames_.data(), std::min(want, node.ring.readableIn(transport.epoch)));
        for (std::size_t i = 0; i < got; ++i) {
            const float g = gains_[offset + i];
            mixLeft_[offset + i] += nodeFrames_[2 * i] * g;
            mixRight_[offset + i] += nodeFrames_[2 * i + 1] * g;
        }
        r.used += static_cast<std::int64_t>(got);
        r.consumed += static_cast<std::int64_t>(want);
        r.audible = got > 0;
        const std::size_t shortfall = want - got;
        pending = transport.scheduled - r.used - r.debt;
        const bool starved = shortfall > 0 && pending > 0;
        if (starved) {
            // Scheduled but not read ahead in time: play silence, skip those frames later.
            if (!r.starved) node.underruns.fetch_add(1, std::memory_order_relaxed);
            r.debt += std::min<std::int64_t>(static_cast<std::int64_t>(shortfall), pending);
        }
        r.starved = starved;
    }

    for (std::size_t i = 0; i < frames; ++i) {
        const float g = mainRamp_.next();
        mixLeft_[i] *= g;
        mixRight_[i] *= g;
    }
    if (limiterEnabled.load(std::memory_order_relaxed)) {
        limiter_.process(mixLeft_.data(), mixRight_.data(), frames);
    }
    for (std::size_t i = 0; i < frames; ++i) {
        const float g = gateRamp_.next();
        interleaved[2 * i] = mixLeft_[i] * g;
        interleaved[2 * i + 1] = mixRight_[i] * g;
    }
}

}  // namespace quorvel::audio
