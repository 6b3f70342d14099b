#pragma once

#include <atomic>
#include <cstdint>

#include "engine/GainRamp.hpp"
#include "platform/audio/AudioClock.hpp"

namespace quorvel::audio {

// The de-click gate at the end of the graph. Its level is an ordinary gain, ramped per sample.
// An opening says from which host time the audio is new (a fresh start of the nodes): the gate
// keeps shut until the start reaches it, so whatever still waits in the graph from before (the
// limiter's look-ahead, a stopped node's fading tail) meets a shut gate however the render cycles
// fall. The render thread opens it once it has seen a node playing from that start: its 1 ms ramp
// then ends just as the start's first frame arrives, or, when the start was seen too late to
// sound from its first frame, begins as the node's first frame arrives. An opening seen before
// the render thread saw the gate close closes the gate first, over the same 1 ms.
//
// The opening is published before the nodes are started: a render cycle that sees a started
// node sees the opening too.
class GateControl {
public:
    GainControl level{1.0f};

    // Any thread: the gate opens to `target` for the nodes that start at host time `from`.
    void openFrom(HostTime from, float target = 1.0f) noexcept {
        const std::uint64_t serial = (opening_.load(std::memory_order_relaxed) >> timeBits) + 1;
        opening_.store((serial << timeBits) | (static_cast<std::uint64_t>(from) & timeMask),
                       std::memory_order_release);
        level.set(target);
    }
    std::uint64_t opening() const noexcept { return opening_.load(std::memory_order_acquire); }

    static constexpr unsigned timeBits = 48;
    static constexpr std::uint64_t timeMask = (std::uint64_t{1} << timeBits) - 1;
    static HostTime openingTime(std::uint64_t opening) noexcept {
        return static_cast<HostTime>(opening & timeMask);
    }

private:
    std::atomic<std::uint64_t> opening_{0};
};

// Render-thread half of the gate.
class GateRamp {
public:
    explicit GateRamp(const GateControl& control)
        : control_(&control), ramp_(control.level), seenOpening_(control.opening()), last_(ramp_.current()) {}

    // Once per render cycle, after the nodes' transports were read and before next(): `start` is
    // the host time of the cycle's first frame.
    void update(HostTime start) noexcept {
        frame_ = start;
        const std::uint64_t command = control_->level.command();
        const std::uint64_t opening = control_->opening();
        if (opening != seenOpening_) {
            seenOpening_ = opening;
            holding_ = true;
            armed_ = false;
            from_ = GateControl::openingTime(opening);
            closingFrom_ = last_;
            closingDone_ = 0;
        }
        if (holding_) {
            pending_ = command;
        } else {
            ramp_.update(command);
        }
    }

    // Whether the gate waits for a node to start at or after openingFrom().
    bool awaitingStart() const noexcept { return holding_ && !armed_; }
    HostTime openingFrom() const noexcept { return from_; }

    // A node plays from `nodeStart` (at or after openingFrom()); `start` is this cycle's first frame
    // and `delay` the frames by which the graph before the gate trails its input.
    void startSeen(HostTime nodeStart, HostTime start, HostTime delay) noexcept {
        armed_ = true;
        holdUntil_ =
            nodeStart >= start ? nodeStart + delay - static_cast<HostTime>(rampFrames) : start + delay;
    }

    // The gate's gain for the next frame.
    float next() noexcept {
        if (holding_ && armed_ && frame_ >= holdUntil_) {
            holding_ = false;
            ramp_.rampFrom(0.0f, pending_, rampFrames);
        }
        if (holding_) {
            if (closingDone_ < rampFrames) {
                ++closingDone_;
                last_ =
                    closingFrom_ * (1.0f - static_cast<float>(closingDone_) / static_cast<float>(rampFrames));
            } else {
                last_ = 0.0f;
            }
        } else {
            last_ = ramp_.next();
        }
        ++frame_;
        return last_;
    }

    // Whether audio entering the graph at `start` and lasting `frames` frames could still be
    // leaving it once the gate has opened for a fresh start; such audio is not worth rendering.
    bool overlapsOpening(HostTime start, HostTime delay, HostTime frames) const noexcept {
        return holding_ && (!armed_ || start + delay + frames > holdUntil_);
    }

    // Only while nothing renders: the gate starts where it was last set.
    void settle() noexcept {
        ramp_.settle();
        if (holding_) {
            closingFrom_ = 0.0f;
            closingDone_ = rampFrames;
            last_ = 0.0f;
        } else {
            last_ = ramp_.current();
        }
    }

private:
    static constexpr std::uint32_t rampFrames = GainControl::defaultRampFrames;

    const GateControl* control_;
    GainRamp ramp_;
    std::uint64_t seenOpening_;
    std::uint64_t pending_ = 0;
    HostTime frame_ = 0;
    HostTime from_ = 0;
    HostTime holdUntil_ = 0;
    bool holding_ = false;
    bool armed_ = false;
    float closingFrom_ = 0.0f;
    std::uint32_t closingDone_ = 0;
    float last_;
};

}  // namespace quorvel::audio
