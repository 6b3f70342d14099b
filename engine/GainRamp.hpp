#pragma once

#include <atomic>
#include <bit>
#include <cstdint>

#include "platform/audio/AudioClock.hpp"

namespace quorvel::audio {

// A gain set by one thread and applied per sample by the render thread. Every change goes
// linearly from the gain reached so far to the new target over its ramp length, so no change
// clicks. Target and ramp length travel as one atomic word.
class GainControl {
public:
    static constexpr std::uint32_t defaultRampFrames = 44;  // 1 ms

    explicit GainControl(float initial) : command_(pack(initial, 0)) {}

    // Any thread.
    void set(float target, std::uint32_t rampFrames = defaultRampFrames) noexcept {
        if (!(target >= 0.0f)) target = 0.0f;  // NaN too
        if (target > 1.0f) target = 1.0f;
        command_.store(pack(target, rampFrames), std::memory_order_release);
    }
    float target() const noexcept { return unpackTarget(command_.load(std::memory_order_acquire)); }
    std::uint64_t command() const noexcept { return command_.load(std::memory_order_acquire); }

    static float unpackTarget(std::uint64_t command) noexcept {
        return std::bit_cast<float>(static_cast<std::uint32_t>(command >> 32));
    }
    static std::uint32_t unpackFrames(std::uint64_t command) noexcept {
        return static_cast<std::uint32_t>(command);
    }

private:
    static std::uint64_t pack(float target, std::uint32_t frames) noexcept {
        return (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(target)) << 32) | frames;
    }
    std::atomic<std::uint64_t> command_;
};

// Render-thread half of a GainControl: the gain reached so far.
class GainRamp {
public:
    explicit GainRamp(const GainControl& control)
        : control_(&control),
          last_(control.command()),
          current_(GainControl::unpackTarget(last_)),
          target_(current_) {}

    // Picks up a new command; call once per block.
    void update() noexcept { update(control_->command()); }
    // The same with a command the caller has read (several ramps taken as one change).
    void update(std::uint64_t command) noexcept {
        if (command == last_) return;
        last_ = command;
        start_ = current_;
        target_ = GainControl::unpackTarget(command);
        total_ = GainControl::unpackFrames(command);
        if (total_ == 0) total_ = 1;
        elapsed_ = 0;
    }
    // Ramps from `start` to the command's target over `frames` frames, whatever was reached so far.
    void rampFrom(float start, std::uint64_t command, std::uint32_t frames) noexcept {
        last_ = command;
        current_ = start_ = start;
        target_ = GainControl::unpackTarget(command);
        total_ = frames == 0 ? 1 : frames;
        elapsed_ = 0;
    }
    // Takes the latest command as reached at once. Only while nothing renders.
    void settle() noexcept {
        last_ = control_->command();
        current_ = target_ = GainControl::unpackTarget(last_);
        elapsed_ = total_ = 0;
    }
    float next() noexcept {
        if (elapsed_ < total_) {
            // Interpolated from the start, not accumulated, so long fades end where they should.
            ++elapsed_;
            current_ = elapsed_ == total_ ? target_
                                          : start_ + (target_ - start_) * (static_cast<float>(elapsed_) /
                                                                           static_cast<float>(total_));
        }
        return current_;
    }
    float current() const noexcept { return current_; }

private:
    const GainControl* control_;
    std::uint64_t last_;
    float current_;
    float target_;
    float start_ = 0.0f;
    std::uint32_t total_ = 0;
    std::uint32_t elapsed_ = 0;
};

}  // namespace quorvel::audio
